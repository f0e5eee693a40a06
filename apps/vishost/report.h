#pragma once
#include <string>

namespace vishost {

// A small JSON writer: values are appended in order, the caller keeps the structure.
class Json {
 public:
  Json& Open(const char* key, char bracket);  // key may be null inside arrays
  Json& Close(char bracket);
  Json& Str(const char* key, const std::string& value);
  Json& Num(const char* key, long long value);
  Json& Bool(const char* key, bool value);
  Json& Null(const char* key);
  const std::string& text() const { return text_; }

 private:
  void Key(const char* key);
  std::string text_;
  bool first_ = true;
};

std::string Escape(const std::string& s);

}  // namespace vishost
