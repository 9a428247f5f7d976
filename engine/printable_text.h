#ifndef RTSIM_ENGINE_PRINTABLE_TEXT_H
#define RTSIM_ENGINE_PRINTABLE_TEXT_H

#include <string>
#include <string_view>

/// `text` with its control characters (C0, DEL, and the UTF-8 of U+0080 to
/// U+009F) written as escapes: "\t", "\n", "\r", "\x1B", "\u009B". What a file
/// or an argument holds can then be quoted in a message without sending NULs
/// or escape sequences to the terminal. Other text, UTF-8 included, is kept.
std::string printableText(std::string_view text);

#endif
