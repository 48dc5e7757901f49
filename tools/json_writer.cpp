#include "tools/json_writer.h"

#include <cmath>

#include "tools/numbers.h"

void JsonWriter::Prefix(const char *key)
{
    if (!hasItems.empty()) {
        text += hasItems.back() ? ",\n" : "\n";
        hasItems.back() = true;
        text.append(hasItems.size() * 2, ' ');
    }
    if (key)
        text += Quote(key) + ": ";
}

std::string JsonWriter::Quote(const std::string &value)
{
    std::string quoted = "\"";
    for (unsigned char c : value) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\t': quoted += "\\t"; break;
        case '\r': quoted += "\\r"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                quoted += "\\u00";
                quoted += hex[c >> 4];
                quoted += hex[c & 15];
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

JsonWriter &JsonWriter::BeginObject(const char *key)
{
    Prefix(key);
    text += "{";
    hasItems.push_back(false);
    return *this;
}

JsonWriter &JsonWriter::EndObject()
{
    const bool any = hasItems.back();
    hasItems.pop_back();
    if (any) {
        text += "\n";
        text.append(hasItems.size() * 2, ' ');
    }
    text += "}";
    if (hasItems.empty())
        text += "\n";
    return *this;
}

JsonWriter &JsonWriter::BeginArray(const char *key)
{
    Prefix(key);
    text += "[";
    hasItems.push_back(false);
    return *this;
}

JsonWriter &JsonWriter::EndArray()
{
    const bool any = hasItems.back();
    hasItems.pop_back();
    if (any) {
        text += "\n";
        text.append(hasItems.size() * 2, ' ');
    }
    text += "]";
    return *this;
}

JsonWriter &JsonWriter::Field(const char *key, const std::string &value)
{
    Prefix(key);
    text += Quote(value);
    return *this;
}

JsonWriter &JsonWriter::Field(const char *key, double value)
{
    Prefix(key);
    text += std::isfinite(value) ? FormatReal(value) : "null";
    return *this;
}

JsonWriter &JsonWriter::Field(const char *key, int64_t value)
{
    Prefix(key);
    text += std::to_string(value);
    return *this;
}

JsonWriter &JsonWriter::Field(const char *key, bool value)
{
    Prefix(key);
    text += value ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::Null(const char *key)
{
    Prefix(key);
    text += "null";
    return *this;
}

JsonWriter &JsonWriter::Item(const std::string &value) { return Field(nullptr, value); }
JsonWriter &JsonWriter::Item(double value) { return Field(nullptr, value); }
