// The zipengine program's two halves.
//
// The zipengine program's two halves: main (zipengine.cpp: list, extract, --help) hands
// add, update, freshen and delete to the writing half (zipengine_write.cpp).
#pragma once

// Runs a writing command: argv[0] is the program, argv[1] one of "add", "update",
// "freshen", "delete", the rest its arguments. Returns the exit status (dzip's return
// code), or -1 when argv[1] is not a writing command. Prints its own usage on errors.
int ZipEngineWriteCommand(int argc, char **argv);

// The usage text of the writing commands, for --help (may be empty).
const char *ZipEngineWriteUsage();
