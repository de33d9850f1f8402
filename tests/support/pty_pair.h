#pragma once
// A pseudo-terminal pair: the printer opens slave_name() as its serial port, the test reads
// what arrives on the master side. The pair keeps its own slave descriptor open so bytes
// stay readable after the printer closes its end.
#include <chrono>
#include <string>

namespace kavoru::testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The slave's path, e.g. "/dev/pts/3".
    const std::string& slave_name() const { return slave_name_; }
    // What has arrived on the master: reads until nothing more comes for `quiet`, at most `limit`.
    std::string read_all(std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
                         std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_name_;
};

}  // namespace kavoru::testing
