// StderrCapture: what the process writes to file descriptor 2 while it lives (libraries' own printing
// included), kept in a temporary file and readable as text.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace engine::test {

class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        _file = std::tmpfile();
        _saved = ::dup(2);
        if (_file != nullptr && _saved >= 0)
        {
            (void)::dup2(::fileno(_file), 2);
        }
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        if (_saved >= 0)
        {
            (void)::dup2(_saved, 2);
            (void)::close(_saved);
        }
        if (_file != nullptr)
        {
            std::fclose(_file);
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /// Everything written so far.
    [[nodiscard]] std::string text() const
    {
        std::fflush(stderr);
        std::string out;
        if (_file == nullptr)
        {
            return out;
        }
        std::rewind(_file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0)
        {
            out.append(buffer, n);
        }
        return out;
    }

private:
    std::FILE* _file = nullptr;
    int _saved = -1;
};

}  // namespace engine::test
