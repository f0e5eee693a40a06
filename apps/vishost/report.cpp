/*
 * Builds JSON text by appending, with one flag deciding where commas go. Each value or opening
 * bracket passes through Key first, which writes the comma and any key, while Close writes only
 * its bracket.
 */
#include "vishost/report.h"

#include <cstdio>

namespace vishost {

std::string Escape(const std::string& s) {
  std::string out;
  // Unsigned, so UTF-8 bytes from 0x80 up don't compare as negative and pass through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

void Json::Key(const char* key) {
  if (!first_) text_ += ',';
  first_ = false;
  if (key) {
    text_ += '"';
    text_ += Escape(key);
    text_ += "\":";
  }
}

Json& Json::Open(const char* key, char bracket) {
  Key(key);
  text_ += bracket;
  first_ = true;
  return *this;
}

Json& Json::Close(char bracket) {
  text_ += bracket;
  // The closed container is itself an element of its parent, so the next sibling needs a comma.
  first_ = false;
  return *this;
}

Json& Json::Str(const char* key, const std::string& value) {
  Key(key);
  text_ += '"';
  text_ += Escape(value);
  text_ += '"';
  return *this;
}

Json& Json::Num(const char* key, long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

Json& Json::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

Json& Json::Null(const char* key) {
  Key(key);
  text_ += "null";
  return *this;
}

}  // namespace vishost
