// The display rule for text from outside (a header, a command line), and the
// UTF-8 test it rests on.
#ifndef VANTREL_TEXT_DISPLAY_H
#define VANTREL_TEXT_DISPLAY_H

/// True when `text` is well-formed UTF-8: no invalid, overlong, surrogate or
/// out-of-range sequence.
bool is_valid_utf8(const char *text);

/// True when `text` holds a character that drives a terminal or rearranges
/// the text around it: a C0 control or DEL, a C1 control written in UTF-8
/// (U+0080 to U+009F), a bidi control (U+061C, U+200E, U+200F, U+202A to
/// U+202E, U+2066 to U+2069), or the line or paragraph separator (U+2028,
/// U+2029). A byte that starts no UTF-8 character is none of them.
bool holds_control(const char *text);

/// True when `byte`, an option letter, may be shown as it is: printable
/// ASCII, from the blank to '~'.
bool is_printable_ascii(int byte);

/// The display rule: copies `from` to `to` (which may be `from` itself) with
/// each valid, printable UTF-8 character unchanged and every other byte as
/// '?': bytes below 0x20, 0x7F, each byte of an encoded C1 control (U+0080
/// to U+009F), of a Unicode bidi control (U+061C, U+200E, U+200F, U+202A to
/// U+202E, U+2066 to U+2069) or of the line and paragraph separators (U+2028,
/// U+2029), and each byte of an invalid, overlong, surrogate or out-of-range
/// sequence. The copy has as many bytes as `from`, so `to` needs room for
/// strlen(from) + 1. Returns `to`.
char *displayable(const char *from, char *to);

#endif
