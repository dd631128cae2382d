/*
 * Gives the benchmarks their measuring tools: command-line options, CPU time and context switches,
 * child processes, I/O counters and control over the page cache. The functions keep no state
 * between calls. The counters are running totals, so a caller reads one before and after the work
 * and subtracts.
 */
#include "AudioBenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace AudioBench {

QStringList Texts(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* i : items)
        list << QString::fromLatin1(i);
    return list;
}

// Position 0 holds the program itself and does not count as a match. A name given last, with no
// value after it, yields the fallback.
QString Option(const QString& name, const QString& fallback) {
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--") + name);
    return at >= 1 && at + 1 < args.size() ? args[at + 1] : fallback;
}

namespace {
double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}
} // namespace

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

double RunAndMeasureCpu(const QString& program, const QStringList& arguments) {
    // The strings are built before fork, leaving the child nothing to do but exec. They own the
    // bytes argv points to, so they must outlive it.
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; the 127 makes
        // the parent answer -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // pid is tested first because wait4 with -1 would wait for any child. The usage it fills in
    // belongs to this child, not to earlier ones.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1.0;
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

QString Probe(const QString& fileName, const QString& entries) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("a:0"), QStringLiteral("-show_entries"), entries,
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), fileName});
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Drops the files' pages from the page cache, so the next read comes from the disk.
void Evict(const QStringList& files) {
    // Dirty pages cannot be dropped, so fdatasync writes them back first; a length of 0 reaches to
    // the end of the file.
    for (const QString& file : files) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// A field of /proc/thread-self/io or /proc/self/io ("rchar", "read_bytes").
long long IoCounter(const char* file, const char* field) {
    QFile io(QString::fromLatin1(file));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a field from matching a longer name. For "rchar" the line "rchar: 4096" is
    // cut after 6 characters, leaving 4096.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(static_cast<int>(qstrlen(field)) + 1).trimmed().toLongLong();
    return -1;
}

// Reads the first bytes[i] of file i, threads files at once, each thread taking the next.
void ReadBytes(const QStringList& files, const std::vector<long long>& bytes, int threads) {
    // Shared by the workers, so an index is handed out once. bytes needs an entry for each file.
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::vector<char> buffer(256 * 1024);
            for (int i = next++; i < files.size(); i = next++) {
                const int fd = ::open(QFile::encodeName(files[i]).constData(), O_RDONLY);
                if (fd < 0)
                    continue;
                long long done = 0;
                while (done < bytes[static_cast<size_t>(i)]) {
                    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), done);
                    if (n <= 0)
                        break;
                    done += n;
                }
                ::close(fd);
            }
        });
    // The workers hold references to locals here, so they must end before the return.
    for (std::thread& w : workers)
        w.join();
}

} // namespace AudioBench
