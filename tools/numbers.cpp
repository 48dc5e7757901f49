#include "tools/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// from_chars takes no leading '+'; a user writing "-p +7" means 7.
std::string_view WithoutPlus(std::string_view text)
{
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

} // namespace

std::optional<double> ParseReal(std::string_view text)
{
    text = WithoutPlus(text);
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> ParseInteger(std::string_view text)
{
    text = WithoutPlus(text);
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::string FormatReal(double value)
{
    char text[64];
    auto [ptr, ec] = std::to_chars(text, text + sizeof(text), value);
    return ec == std::errc() ? std::string(text, ptr) : std::string("?");
}

std::string FormatFixed(double value, int decimals)
{
    char text[64];
    if (value == 0.0)
        value = 0.0; // no "-0.00"
    auto [ptr, ec] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    std::string result = ec == std::errc() ? std::string(text, ptr) : std::string("?");
    if (result.find_first_not_of("-0.") == std::string::npos && result.front() == '-')
        result.erase(0, 1); // a value that rounds to zero shows no sign
    return result;
}

std::string FormatSigned(double value, int decimals)
{
    std::string text = FormatFixed(value, decimals);
    return text.front() == '-' ? text : "+" + text;
}
