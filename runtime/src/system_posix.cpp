// The runtime's system calls on POSIX systems (Linux).

#include "system.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace murvo::runtime::system {

std::vector<std::string> command_line(int argc, char** argv)
{
    return { argv, argv + argc };
}

// The kernel names a process's first thread after the program, which would
// read as the program's name rather than a thread's, so that one is "main".
std::string current_thread_name()
{
    if (gettid() == getpid())
        return "main";
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        return "<unnamed>";
    return name;
}

void end_process_now()
{
    std::abort();
}

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()>* work;
};

void* thread_entry(void* argument)
{
    const auto* start = static_cast<const ThreadStart*>(argument);
    // Named from inside, before any work, so that a failure in the work
    // already reports the thread by its name.
    pthread_setname_np(pthread_self(), start->name.c_str());
    (*start->work)();
    return nullptr;
}

} // namespace

bool run_thread(std::size_t stack_bytes, std::string_view name, std::function<void()>& work)
{
    // Linux limits thread names to 15 bytes.
    ThreadStart start { std::string(name.substr(0, 15)), &work };
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, stack_bytes) == 0
        && pthread_create(&thread, &attributes, thread_entry, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

int open_new_file(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

long write_some(int fd, const char* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int flush_to_disk(int fd)
{
    return ::fsync(fd);
}

int close_file(int fd)
{
    return ::close(fd);
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // rename(2) replaces the target atomically.
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error)
        return Error { "cannot replace " + to.string() + ": " + error.message() };
    return {};
}

Move move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Move::Done;
    if (errno == EEXIST)
        return Move::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return Move::Failed;
    // A file system without that rename (network and FUSE ones): the name is
    // reserved by creating it exclusively, and only that reservation is then
    // replaced.
    const int reservation = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reservation < 0)
        return errno == EEXIST ? Move::Taken : Move::Failed;
    (void)::close(reservation);
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return Move::Done;
    (void)::unlink(to.c_str());
    return Move::Failed;
}

void flush_folder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    (void)::close(fd);
}

} // namespace murvo::runtime::system
