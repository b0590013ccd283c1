// bsrc, the resource compiler the build runs:
//   bsrc [-I dir]... [-D NAME[=VALUE]]... [--symbol NAME] [--depfile FILE] -o OUT.cpp SCRIPT.rc
// Exit status 0 on success; 1 with "file:line: error: ..." messages on standard error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/bsrc/compiler.h"

namespace {

// Turns the command line into Options, compiles the script and writes the table source, then the
// dependency file if one was asked for. Compiler errors are printed and end the run before
// anything is written, so a bad script leaves earlier outputs alone. Both files go through
// WriteIfChanged. A malformed command line gives status 2, apart from the 1 of a failed compile or
// write.
int Usage() {
  std::cerr << "usage: bsrc [-I dir]... [-D NAME[=VALUE]]... [--symbol NAME] [--depfile FILE] -o OUT.cpp SCRIPT.rc\n";
  return 2;
}

// Writes |text| to |path| through a temporary file, leaving an identical file untouched so
// that what depends on it is not rebuilt.
bool WriteIfChanged(const std::string &path, const std::string &text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      if (ss.str() == text) return true;
    }
  }
  // The temporary file stands in the same folder as the target, so the rename stays within one
  // file system and readers do not see a half-written output.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Buffered text may fail to reach the disk only when it is flushed, so the stream is closed
    // before the last check.
    out.close();
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string DepEscape(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  bsrc::Options options;
  std::string output, depfile, input, symbol = "BsModuleResources";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option.
    auto value = [&](std::string &dst) {
      if (i + 1 >= argc) return false;
      dst = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-o") {
      if (!value(output)) return Usage();
    } else if (a == "--depfile") {
      if (!value(depfile)) return Usage();
    } else if (a == "--symbol") {
      if (!value(symbol)) return Usage();
    } else if (a.rfind("-I", 0) == 0) {
      // Both "-Idir" and "-I dir" are accepted; -D works the same way.
      if (a.size() > 2)
        options.includeDirs.push_back(a.substr(2));
      else if (value(v))
        options.includeDirs.push_back(v);
      else
        return Usage();
    } else if (a.rfind("-D", 0) == 0) {
      if (a.size() > 2)
        v = a.substr(2);
      else if (!value(v))
        return Usage();
      // Splits at the first '=', so A=B=C defines A as B=C. Without '=', substr(0, npos) takes the
      // whole text as the name.
      size_t eq = v.find('=');
      options.defines[v.substr(0, eq)] = eq == std::string::npos ? "" : v.substr(eq + 1);
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (input.empty()) {
      input = a;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();

  bsrc::Resources res;
  std::string errors;
  if (!bsrc::CompileFile(input, options, res, errors)) {
    std::cerr << errors;
    return 1;
  }
  if (!WriteIfChanged(output, bsrc::EmitCpp(res, symbol))) {
    std::cerr << output << ": error: cannot write the output\n";
    return 1;
  }
  if (!depfile.empty()) {
    std::string deps = DepEscape(output) + ":";
    // The set is sorted and free of duplicates, so the same inputs give the same text and
    // WriteIfChanged can leave the file alone.
    for (const std::string &d : res.dependencies) deps += " \\\n  " + DepEscape(d);
    deps += "\n";
    if (!WriteIfChanged(depfile, deps)) {
      std::cerr << depfile << ": error: cannot write the dependency file\n";
      return 1;
    }
  }
  return 0;
}
