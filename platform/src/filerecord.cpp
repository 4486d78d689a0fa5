// The run's record of the files it read and wrote: device and inode, under one lock (a job's processors read
// on several threads).
#include "platform/filerecord.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace platform
{
namespace
{
using File_Record_Id = std::pair<dev_t, ino_t>;

struct FILE_RECORD
{
    bool Recording = false;
    std::map<File_Record_Id, std::string> Read;    // the name each file was first read under
    std::map<File_Record_Id, std::string> Written; // the name the run wrote it under, as the kernel finds it
    std::set<File_Record_Id> Updates;              // read to be updated in place
    std::string Refusal;
};

std::mutex g_File_Record_Lock;
FILE_RECORD& File_Record()
{
    static FILE_RECORD record; // made on first use: no order of initialisation between libraries matters
    return record;
}

// The place a name reaches: absolute, ".." and every link followed where the folders exist.
std::string File_Record_Place(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    std::filesystem::path place = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : place.string();
}

bool File_Record_Id_Of(const std::string& path, File_Record_Id& id)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    id = {status.st_dev, status.st_ino};
    return true;
}
} // namespace

void StartFileRecord()
{
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    File_Record() = FILE_RECORD();
    File_Record().Recording = true;
}

void StopFileRecord()
{
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    File_Record() = FILE_RECORD();
}

bool IsRecordingFiles()
{
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    return File_Record().Recording;
}

void RecordFileRead(int descriptor, const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    FILE_RECORD& record = File_Record();
    struct stat status = {};
    if (!record.Recording || ::fstat(descriptor, &status) != 0)
        return;
    const File_Record_Id id{status.st_dev, status.st_ino};
    if (record.Written.count(id) != 0)
        return; // what an earlier step wrote: the run's own file, passed along
    record.Read.emplace(id, path);
}

void RecordFileWritten(const std::string& path)
{
    File_Record_Id id;
    if (!IsRecordingFiles() || !File_Record_Id_Of(path, id))
        return;
    const std::string place = File_Record_Place(path);
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    File_Record().Written[id] = place;
}

void AllowFileUpdate(const std::string& path)
{
    File_Record_Id id;
    if (!IsRecordingFiles() || !File_Record_Id_Of(path, id))
        return;
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    File_Record().Updates.insert(id);
}

namespace
{
// Why the record refuses path (the file at id, found under place), empty when it may be written. Called with the
// record's lock held.
std::string Refusal_Of(const FILE_RECORD& record, const File_Record_Id& id, const std::string& path,
                       const std::string& place)
{
    if (auto read = record.Read.find(id); read != record.Read.end() && record.Updates.count(id) == 0)
        return "the file to write \"" + path + "\" is the file \"" + read->second +
               "\" the run read; it is not written over";
    if (auto written = record.Written.find(id); written != record.Written.end() && written->second != place)
        return "the file to write \"" + path + "\" is the file \"" + written->second +
               "\" the run already wrote; one file is not written under two names";
    return std::string();
}
} // namespace

bool CheckFileWrite(const std::string& path)
{
    File_Record_Id id;
    if (!IsRecordingFiles() || !File_Record_Id_Of(path, id))
        return true; // nothing there yet: no file of the run's can be lost
    const std::string place = File_Record_Place(path);
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    FILE_RECORD& record = File_Record();
    const std::string refusal = Refusal_Of(record, id, path, place);
    if (refusal.empty())
        return true;
    if (record.Refusal.empty())
        record.Refusal = refusal; // the first: later steps may fail because of it
    errno = EPERM;
    return false;
}

std::string FileWriteRefusalOf(const std::string& path)
{
    File_Record_Id id;
    if (!IsRecordingFiles() || !File_Record_Id_Of(path, id))
        return std::string();
    const std::string place = File_Record_Place(path);
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    return Refusal_Of(File_Record(), id, path, place);
}

std::string FileWriteRefusal()
{
    std::lock_guard<std::mutex> lock(g_File_Record_Lock);
    return File_Record().Refusal;
}
} // namespace platform
