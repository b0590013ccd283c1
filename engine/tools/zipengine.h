// The zipengine program's two halves.
//
// The zipengine program's two halves: main (zipengine.cpp: list, extract, --help) hands
// add, update, freshen and delete to the writing half (zipengine_write.cpp).
#pragma once

#include "engine/dynazip.h"

// Runs a writing command: argv[0] is the program, argv[1] one of "add", "update",
// "freshen", "delete", the rest its arguments. Returns the exit status (dzip's return
// code), or -1 when argv[1] is not a writing command. Prints its own usage on errors.
int ZipEngineWriteCommand(int argc, char **argv);

// The usage text of the writing commands, for --help (may be empty).
const char *ZipEngineWriteUsage();

// Ctrl+C (SIGINT) and SIGTERM stop a command through the library's own stop: its progress
// callbacks (InterruptCallback, also with --progress) tell it to stop at its next report,
// it takes back what it had half made (a member's file, the new archive beside the old),
// and EndIfInterrupted then ends the program as the signal would have. Work that ended
// before the stop was seen ends as it ended. A second signal ends it at once.
void StopOnInterrupt();
int CALLBACK InterruptCallback(LPCSTR text, int position, void *printing);
void EndIfInterrupted(int code);
