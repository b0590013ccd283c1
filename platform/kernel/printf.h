// The Win32 printf subset shared by wsprintfA and FormatMessageA inserts: flags '-', '0',
// '#', ' ', '+', width and precision (or '*'), sizes h, l, ll, I, I32, I64, and the types
// c C d i u x X o s S p. 'l' is 32 bits, as on Win32.
#pragma once

#include <string>
#include <string_view>

#include "internal.h"

namespace bsplatform::kernel {

// Where conversion values come from: the caller's va_list, or an argument array.
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  virtual long long Int32() = 0;       // an int-sized argument, sign-extended
  virtual long long Int64() = 0;       // a 64-bit argument
  virtual const void *Pointer() = 0;   // a pointer argument
};

struct Conversion {
  std::string flags;
  int width = -1;  // -2: taken from an argument
  int precision = -1;
  char size = 0;  // 0, 'h', 'l', 'L' (64-bit), 'P' (pointer-sized)
  char type = 0;
};

// Parses one conversion from s at i (just after '%'); returns false if s has no type
// character. i is left after the conversion.
bool ParseConversion(std::string_view s, size_t &i, Conversion &c);
// Appends the formatted value of c, reading its arguments from args.
void FormatConversion(std::string &out, Conversion c, ArgSource &args);

}  // namespace bsplatform::kernel
