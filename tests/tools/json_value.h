// Just enough JSON for checking the tool's summary: parses a whole document
// into a tree, or reports where it stopped.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    // The member `key` of an object; a null value when there is none.
    const JsonValue &operator[](const std::string &key) const;
    bool Has(const std::string &key) const { return fields.count(key) != 0; }
};

// Null when `text` is not exactly one JSON value (whitespace around it allowed);
// `error` then says where.
std::optional<JsonValue> ParseJson(const std::string &text, std::string *error = nullptr);
