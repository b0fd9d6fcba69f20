import QtQuick
import QtTest

// How the label panel shows mid and amp values.
WaveWindowCase {
    name: "WaveFormNumbers"

    function test_fmtMid_data() {
        return [
            { tag: "zero", v: 0, text: "0" },
            { tag: "thousands: no decimals", v: 2500.4, text: "2500" },
            { tag: "hundreds: one", v: 123.456, text: "123.5" },
            { tag: "tens: two", v: -12.345, text: "-12.35" },
            { tag: "ones: three", v: 1.5, text: "1.500" },
            { tag: "tenths: four", v: 0.1234567, text: "0.1235" },
            { tag: "below 0.1: three significant", v: 0.05, text: "0.05000" },
            { tag: "tiny", v: 0.000012346, text: "0.00001235" },
            { tag: "too small for 100 decimals", v: 1e-200, text: (0).toFixed(100) }
        ]
    }

    function test_fmtMid(data) {
        compare(window.fmtMid(data.v), data.text)
    }

    function test_fmtAmp_data() {
        return [
            { tag: "zero", v: 0, text: "0" },
            { tag: "up to three digits", v: 0.1234, text: "0.124" },
            { tag: "large: up, whole", v: 12345, text: "12400" },
            { tag: "exact three digits stay", v: 0.123, text: "0.123" },
            { tag: "exact whole stays", v: 150, text: "150" },
            { tag: "trailing zeros go", v: 2.5, text: "2.5" },
            { tag: "whole after rounding up", v: 99.95, text: "100" },
            { tag: "negative: magnitude up", v: -1.2345, text: "-1.24" },
            { tag: "the smallest amp", v: 0.001, text: "0.001" },
            { tag: "exponential shortest form", v: 1.2345e-7, text: "0.000000124" },
            { tag: "head-room product", v: 1.1 * 7, text: "7.7" }
        ]
    }

    function test_fmtAmp(data) {
        compare(window.fmtAmp(data.v), data.text)
    }
}
