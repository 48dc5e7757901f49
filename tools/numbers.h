// Strict, locale-independent number parsing for the command line: the whole
// text must be one number in the C locale's notation, finite, with an
// optional leading '+'. Anything else is rejected, never guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<double> ParseReal(std::string_view text);
std::optional<int64_t> ParseInteger(std::string_view text);

// "1.5" / "-3" / "0.25": the shortest text that reads back as the same
// double, in the C locale (for messages and the JSON summary).
std::string FormatReal(double value);
// Fixed-point text with `decimals` digits and an explicit sign ("+7.00").
std::string FormatSigned(double value, int decimals);
std::string FormatFixed(double value, int decimals);
