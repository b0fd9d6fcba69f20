#pragma once

// The byte that a key pressed in the console area sends to the controller: space, punctuation and digits
// (key codes 32 to 57) as they are, letters as lower case whatever the shift state, Return and Enter as a
// carriage return. Any other key sends nothing (-1).
namespace ConsoleKey {

int byteFor(int qtKey);

} // namespace ConsoleKey
