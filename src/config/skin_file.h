// The skin resource file: its section and key names, the buffer sizes its values are read with,
// and the small parsers for the values of the button sections. Pure functions on single-byte
// text; no I/O, any thread.
#pragma once

#include <cstdint>

#include "framework/win_types.h"

// Buffer sizes, the terminating NUL included: 128 for [System], [Objects] and button-section
// texts, 256 for the [Main] bitmap names and the LCD sections' "Bitmap".
constexpr int SKIN_TEXT_CAPACITY = 128;
constexpr int SKIN_BITMAP_CAPACITY = 256;
constexpr int SKIN_TOKEN_CAPACITY = 128;  // one number of a Rect value
constexpr char SKIN_RECT_SEPARATOR = ',';

inline constexpr char SKIN_SECTION_SYSTEM[] = "System";
inline constexpr char SKIN_KEY_COPY_RIGHT[] = "Copy Right";
inline constexpr char SKIN_KEY_SUBDIRECTORY[] = "SubDirectory";

inline constexpr char SKIN_SECTION_MAIN[] = "Main";
inline constexpr char SKIN_KEY_BACKGROUND[] = "Background";
inline constexpr char SKIN_KEY_LOGO[] = "Logo";
inline constexpr char SKIN_KEY_LOGO_PROTECTED[] = "Logo Protected";
inline constexpr char SKIN_KEY_LOGO_X[] = "Logo X";
inline constexpr char SKIN_KEY_LOGO_Y[] = "Logo Y";
constexpr int SKIN_DEFAULT_LOGO_PROTECTED = 1;

inline constexpr char SKIN_SECTION_OBJECTS[] = "Objects";
inline constexpr char SKIN_OBJECT_KEY_FORMAT[] = "Object%d";  // index from 0

// Keys of a button section (its name comes from [Objects]).
inline constexpr char SKIN_KEY_COMMAND[] = "Command";
inline constexpr char SKIN_KEY_BITMAP[] = "Bitmap";  // also a key of every LCD section
inline constexpr char SKIN_KEY_STYLE[] = "Style";
inline constexpr char SKIN_KEY_X[] = "X";  // also a key of every LCD section
inline constexpr char SKIN_KEY_Y[] = "Y";  // also a key of every LCD section
inline constexpr char SKIN_KEY_STATES[] = "States";
inline constexpr char SKIN_RECT_KEY_FORMAT[] = "Rect %d";    // n from 1
inline constexpr char SKIN_FRAME_KEY_FORMAT[] = "Frame %d";  // n from 1
inline constexpr char SKIN_KEY_HINT[] = "Hint";
inline constexpr char SKIN_STYLE_PUSHED[] = "Pushed";
inline constexpr char SKIN_STYLE_CHECKED[] = "Checked";

// The LCD element sections, indexed like LcdElementIndex (LCD_LOGO .. LCD_TIME_SEC).
inline constexpr int SKIN_LCD_SECTION_COUNT = 13;
inline constexpr const char* SKIN_LCD_SECTIONS[SKIN_LCD_SECTION_COUNT] = {
    "LCD CDA Logo",        "LCD CDA Mute",          "LCD CDA Rep",   "LCD CDA Pause",
    "LCD CDA Play",        "LCD CDA Track Number",  "LCD CDA Track", "LCD CDA Single",
    "LCD CDA Time Number", "LCD CDA Volume Number", "LCD Time Hour", "LCD Time Min",
    "LCD Time Sec",
};
inline constexpr char SKIN_SECTION_LCD_TIME_NUMBER[] = "LCD CDA Time Number";
inline constexpr char SKIN_KEY_OFFSET1_WIDTH[] = "Offset1 Width";  // only in LCD CDA Time Number
inline constexpr char SKIN_KEY_OFFSET2_WIDTH[] = "Offset2 Width";
constexpr int SKIN_DEFAULT_OFFSET1_WIDTH = 4;
constexpr int SKIN_DEFAULT_OFFSET2_WIDTH = 10;

// Copies the next token of text, from *position up to the separator, into out (capacity bytes
// with the NUL). Tabs are dropped wherever they are, blanks around the token are removed. On
// return *position is past the separator, on the end of the text, or on the first character
// that did not fit. False when an argument is null, *position is outside the text, or the
// token is empty or only blanks.
bool NextToken(const char* text, int* position, char separator, char* out, int capacity);

// A non-empty string of decimal digits, read as value * 10 + digit in 32 bits (no sign, no
// blanks; more than nine digits are outside the format and wrap). *value is set only on success.
bool ParseNumber(const char* token, std::uint32_t* value);

// True when text is non-empty and holds only the characters 0 to 9.
bool IsAllDigits(const char* text);

// Cuts text in place to its first word: leading blanks removed, the text ended at the next
// blank. Only the space is a blank; a tab belongs to the word. False when text is null, empty
// or only blanks.
bool FirstWord(char* text);

// A Rect value: left, top, right and bottom as four comma-separated numbers; text after the
// fourth is ignored. *rect is set only when all four read.
bool ReadRectValue(const char* value, Rect* rect);

// A "States" value: cut to its first word, which must be all digits.
bool ReadStatesValue(char* statesText);

// Skins and settings files are also written on systems whose folder separator is the
// backslash: every backslash of a path value (a file or folder name, relative to the program
// or bitmap folder) becomes a slash, in place. Nothing else of the value changes.
void UseSlashSeparators(char* path);
