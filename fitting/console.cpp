// A streambuf that collects console text and writes it to file descriptor 2 in large blocks.
#include "fitting/console.h"

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace {

class ConsoleBuffer : public std::streambuf {
  public:
    ConsoleBuffer() { setp(block, block + sizeof block); }

  protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
        return ch;
    }

    int sync() override { return drain() ? 0 : -1; }

  private:
    // Writes the pending bytes, resuming after partial writes and signals. Bytes that cannot
    // be written are dropped, as an unbuffered stream would drop them.
    bool drain() {
        const char *next = pbase();
        const char *end = pptr();
        bool ok = true;
        while (next < end) {
            const ssize_t written = ::write(2, next, static_cast<std::size_t>(end - next));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            next += written;
        }
        setp(block, block + sizeof block);
        return ok;
    }

    char block[1 << 16];
};

}  // namespace

void installConsoleBuffer() {
    // Never destroyed: std::cerr is flushed once more at exit, after static destructors ran.
    static ConsoleBuffer *console = new ConsoleBuffer;
    std::cerr.rdbuf(console);
    std::cerr.unsetf(std::ios::unitbuf);
}

void flushConsole() {
    std::cerr.flush();
}
