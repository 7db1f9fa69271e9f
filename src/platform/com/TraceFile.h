// The developer trace file of a companion library in the state folder
// ($XDG_STATE_HOME/Tarnlog, else ~/.local/state/Tarnlog): routine entries and
// exits with their arguments, and the chain of routines active on a thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace com {

// One value as the trace shows it: numbers as they are, addresses in hex,
// texts in double quotes.
inline std::string TraceArg(const std::string& s) {
    return "\"" + s + "\"";
}
inline std::string TraceArg(const char* s) {
    return s ? TraceArg(std::string(s)) : std::string("(null)");
}
inline std::string TraceArg(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>> std::string TraceArg(T n) {
    return std::to_string(n);
}

class TraceFile {
public:
    explicit TraceFile(std::string fileName) : fileName_(std::move(fileName)) {}
    ~TraceFile() { Stop(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // The state folder, and the path of a file in it.
    static std::string Folder();
    std::string Path() const;

    // Creates the file anew and switches tracing on (the folder is made when missing).
    void Start();
    // Switches tracing off and closes the file.
    void Stop();
    bool On() const;

    // Writes a routine's entry and pushes it on the thread's chain; the exit
    // line is written and the chain popped when the scope ends.
    class Scope {
    public:
        Scope(TraceFile& file, const char* routine, const std::vector<std::string>& args);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // The result that the exit line shows.
        template <class T> void Result(const T& value) { result_ = TraceArg(value); }

    private:
        TraceFile& file_;
        const char* routine_;
        std::string result_;
    };

    // The routines active on the calling thread, outermost first: "A > B".
    static std::string Chain();
    // "Chain: A > B" into the trace file.
    void WriteChain();
    // The chain into a file of its own beside the trace file (created anew).
    void WriteChainFile(const std::string& fileName);

    void Line(const std::string& text);

private:
    std::string fileName_;
    mutable std::mutex m_;
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

// The arguments of a routine as trace texts.
template <class... Args> std::vector<std::string> TraceArgs(const Args&... args) {
    return {TraceArg(args)...};
}

} // namespace com
