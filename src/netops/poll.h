// The poll pass that advances transfers, and the pieces of a turn.
#pragma once

#include "netops/operation.h"

namespace vandrel {

// One pass over the table: every InProgress record gets one turn of work by
// its kind. Only the idle notification runs an idle pass.
void pollOperations(InterfaceObject* self, bool idle);

// The functions of a turn take the turn's copy of the record at index: while
// a turn runs, notices leave its record alone, so the copy stays true, and
// the turn writes each change to both.

// Whether the record's transfer has ended, with its error (0 when none) in
// *error.
bool transferFinished(const NetOperation& record, ResultCode* error);
// The same; when the transfer is found unfinished by its byte counts, the
// stream's last host call was getAvailable and *lastAvailable gets its answer.
bool transferFinished(const NetOperation& record, ResultCode* error, uint32_t* lastAvailable);

// A Text record's turn: appends what arrived; true while it stays running.
bool readText(InterfaceObject* self, int32_t index, NetOperation& record);

// The end of a Text transfer: conversion from a Japanese encoding when the
// script named one on a Shift-JIS system, then every line end made one
// carriage return. text is the record's handle and is resized in place;
// kOutOfMemory when it could not be locked to do so.
ResultCode finishText(InterfaceObject* self, HostHandle text, HostHandle charSet);

// A Preload or Download record's turn; true while it stays running.
bool finishFileTransfer(InterfaceObject* self, int32_t index, NetOperation& record);

// The MIME type and modification date, from the stream's properties. A field
// is replaced only by a property that could be read.
void captureMetadata(InterfaceObject* self, int32_t index);

// Writes a finished Download's data into its destination file; the outcome
// becomes the record's error.
void saveDownload(InterfaceObject* self, int32_t index);

}  // namespace vandrel
