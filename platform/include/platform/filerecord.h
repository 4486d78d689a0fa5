// The files a run has read and written, kept where files are opened.
//
// A program that must never write over what it read (zpxjob's job, the font maker) starts the record before it
// reads anything. From then on every file opened for reading through the platform (OpenRegularFile, and so
// ReadRegularFile, OpenDataFile and the core's file streams) is recorded by device and inode, and every write
// through the platform (BeginReplace, WriteFileAtomically, CreateScratch, CommitScratch) asks CheckFileWrite
// first: a file the run read is refused, and so is a file the run already wrote under another name (two names
// of one file: a hard link, a file system that ignores letter case). A list of a job's files made before it runs
// cannot know the files its processors find while they run (the pictures a texture names, an included scene's
// pictures, a voice's wave); the record knows every one.
//
// What the run wrote itself is its own: a later step may read it and write it again (exported pictures imported
// back). A step that updates a file in place (the level build's object texts) says so with AllowFileUpdate for
// the file it read. Without a record (the default) nothing is kept and nothing is refused: a test or a program
// that edits a file it read (a configuration, a save slot) is not concerned.
#pragma once

#include <string>

namespace platform
{
/// Starts a new record: forgets what an earlier one held.
void StartFileRecord();
/// Stops recording and forgets what was recorded.
void StopFileRecord();
bool IsRecordingFiles();

/// Records the file open on descriptor, read under path (called by the platform's open for reading).
void RecordFileRead(int descriptor, const std::string& path);
/// Records the file now at path as written by the run under that name (called once a write is in place).
void RecordFileWritten(const std::string& path);
/// The run may write back the file at path, which one of its steps read to update it in place.
void AllowFileUpdate(const std::string& path);

/// True when path (links followed) may be written: nothing is there, or a file the run neither read nor wrote
/// under another name. False with errno EPERM otherwise; FileWriteRefusal then says why, naming both files.
bool CheckFileWrite(const std::string& path);
/// The first refusal of the record, naming both files ("the file to write \"<path>\" is the file \"<read>\" the
/// run read; it is not written over"), empty when nothing was refused.
std::string FileWriteRefusal();
/// Why the record refuses to write path, naming both files as FileWriteRefusal does; empty when path may be
/// written (or nothing is recorded). For the message of a writer that was refused: the first refusal of a long
/// run (a game's) may be another file's.
std::string FileWriteRefusalOf(const std::string& path);
} // namespace platform
