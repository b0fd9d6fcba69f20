import QtQuick
import QtQuick.Controls
import KORVAN.BackEnd 1.0

// Stands in for the empty DC motor page in a test program: at start it opens the plain serial link on the
// port given after "--open-port" on the command line (a pseudo-terminal, which the device page's port list
// does not offer), as a user would on the device page.
Page {
    objectName: "pageDcMotor"
    width: 1280
    height: 800
    clip: true

    Component.onCompleted: {
        var args = Qt.application.arguments
        var at = args.indexOf("--open-port")
        if (at < 0 || at + 1 >= args.length)
            return
        BackEndQML.openPort2(args[at + 1], 115200)
        console.log("port open:", BackEndQML.portStatus)
    }
}
