#pragma once
// The command line of quenda-sim: the reader it plays and the faults it shows on request.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/flash_layout.h"

namespace quenda_sim {

// "N:K": the K first requests for block N fail.
struct BlockFault {
    unsigned block = 0;
    unsigned times = 0;
};

struct SimOptions {
    std::string name = "QUENDA0";
    unsigned baud = 19200;
    unsigned downloadBaud = 38400;
    Target target = Target::F401;
    std::optional<std::string> ident;  // set by --ident; else derived from target and --no-bfh
    bool noBfh = false;
    std::string flashFile;
    bool wireTime = false;
    std::string versionText = "QUENDA Z5 V2.14";
    bool verbose = false;
    bool exitOnEof = false;
    bool startInBootloader = false;
    unsigned flashDelayMs = 1000;

    // Faults.
    unsigned answerDelayMs = 0;
    unsigned dropAnswers = 0;
    bool silent = false;
    bool crlf = false;
    bool controlByte = false;
    std::vector<BlockFault> rdFail;
    std::string rdFailText = "No Read";
    double noReadRate = 0.0;
    std::vector<BlockFault> wdNak;
    double nakRate = 0.0;
    unsigned split = 0;
    unsigned splitGapMs = 2;
    bool noise = false;
    std::set<unsigned> nakFrames;
    std::set<unsigned> dropFrames;
    bool wrongSpeed = false;
    bool dataForAck = false;
    unsigned vanishAfter = 0;
    uint64_t seed = 1;

    std::string Identification() const;
    bool AcceptsRawFrames() const;
};

enum class ParseOutcome { kRun, kHelp, kError };

ParseOutcome ParseOptions(int argc, char** argv, SimOptions* options, std::string* error);
const char* UsageText();

}  // namespace quenda_sim
