// Running POSIX shell commands from tests and reading back what they wrote: quoting for
// sh, the command's exit status (and its standard output), a whole file, a text's lines.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bstest {

// TEXT as one single-quoted sh word, whatever it holds (a quote becomes '\'').
inline std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs COMMAND through sh; its exit status, or -1 when it did not exit normally.
inline int RunShell(const std::string &command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ShellOutput {
  int status = -1;  // as RunShell gives it
  std::string out;  // what it wrote on standard output
};

// Runs COMMAND through sh and reads its standard output to the end.
inline ShellOutput RunShellOutput(const std::string &command) {
  ShellOutput r;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// TEXT split at its line ends (a last line without one still counts).
inline std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace bstest
