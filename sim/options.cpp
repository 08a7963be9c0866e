/*
 * Turns the command line into SimOptions. Bare flags set a bool; valued options take the next
 * argument and run a handler that parses and stores it, returning false on a bad value. Parsing
 * stops at `--help`, or at the first unknown option, missing value or bad value, and reports the
 * outcome with the message in `*error`. The repeatable options (`--rd-fail`, `--wd-nak`,
 * `--nak-frame`, `--drop-frame`) accumulate, while every other valued option overwrites its field,
 * so the last one given wins. `Identification` and `AcceptsRawFrames` derive the bootloader's
 * identification text from the parsed fields.
 */
#include "sim/options.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

namespace quenda_sim {
namespace {

// `from_chars` takes no sign, space or prefix, and the whole text must be consumed. "19200x",
// "-1", " 5" and values above the type's range all fail.
bool ToUnsigned(std::string_view text, unsigned* value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ToU64(std::string_view text, uint64_t* value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// `strtod` also accepts forms such as "1e-1" and leading spaces. The negated range test rejects
// NaN as well, because every comparison with NaN is false.
bool ToRate(const std::string& text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // For empty text, `strtod` leaves `end` at `c_str()`, which equals `c_str() + size()`. The
    // explicit empty check is what refuses "".
    if (text.empty() || end != text.c_str() + text.size() || !(v >= 0.0 && v <= 1.0)) return false;
    *value = v;
    return true;
}

// Splits at the first colon: "12:3" gives block 12, times 3. "12:" and ":3" fail on the empty
// half, and "1:2:3" fails because "2:3" is not a number.
bool ToBlockFault(std::string_view text, BlockFault* fault) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    return ToUnsigned(text.substr(0, colon), &fault->block) &&
           ToUnsigned(text.substr(colon + 1), &fault->times);
}

// Refuses names that would not stay a single entry inside the port directory: empty, ".", "..",
// any slash, or an embedded NUL, which `c_str()` would cut short.
bool ValidPortName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// Text given with `--ident` is used verbatim. Otherwise the target's name is used, with "-BFH"
// appended unless `--no-bfh` was given.
std::string SimOptions::Identification() const {
    if (ident) return *ident;
    return std::string(TargetName(target)) + (noBfh ? "" : "-BFH");
}

// Raw frames are accepted whenever "-BFH" appears anywhere in the identification, so a custom
// `--ident` decides this as well.
bool SimOptions::AcceptsRawFrames() const {
    return Identification().find("-BFH") != std::string::npos;
}

const char* UsageText() {
    return R"(usage: quenda-sim [options]
Plays a Quenda reader (firmware and bootloader) on a pseudo-terminal published as
$XDG_RUNTIME_DIR/tessaro-ports/NAME (or /tmp/tessaro-ports-<uid>/NAME).
Prints "READY NAME PTY" when the port is there.

  --name NAME            port name (QUENDA0)
  --baud N               firmware speed (19200)
  --download-baud N      bootloader speed (38400)
  --target f401|l452     microcontroller (f401)
  --ident TEXT           bootloader identification (F401-BFH / L452-BFH)
  --no-bfh               identification without "-BFH"; raw program frames refused
  --flash FILE           keep the flash in FILE across runs
  --wire-time            deliver each byte after its time on the wire (10 bits)
  --version-text TEXT    answer to "\r" and "VER" (QUENDA Z5 V2.14)
  --bootloader           start in the bootloader instead of the firmware
  --flash-delay MS       from the answer to "FLASH" to the bootloader (1000)
  --exit-on-eof          exit when standard input ends
  --verbose              log every byte on standard error
Faults:
  --answer-delay MS      wait before each answer
  --drop-answers N       drop the first N answers (lines and frames)
  --silent               never answer
  --crlf                 end answer lines with CR LF
  --control-byte         put 0xB5 in the middle of each answer line
  --rd-fail N:K          answer "RD N" K times with the failure text (repeatable)
  --rd-fail-text TEXT    failure text of reads ("No Read")
  --noread-rate P        answer each RD with the failure text with probability P
  --wd-nak N:K           answer "WD N ..." K times with NAK (repeatable)
  --nak-rate P           answer each WD with NAK with probability P
  --split N              send answers in pieces of N bytes
  --split-gap MS         pause between pieces (2)
  --noise                garbage bytes before each bootloader frame
  --nak-frame N          NAK the N-th bootloader frame (repeatable)
  --drop-frame N         leave the N-th bootloader frame unanswered (repeatable)
  --wrong-speed          the bootloader answers only off the download speed
  --data-for-ack         identify answered with ACK, every ACK sent as data
  --vanish-after N       close the port and exit after the N-th bootloader frame
  --seed N               seed of the random faults (1)
)";
}

ParseOutcome ParseOptions(int argc, char** argv, SimOptions* o, std::string* error) {
    using Handler = std::function<bool(const std::string&)>;
    // These options take no value; giving one twice just leaves it true.
    const std::map<std::string, bool*> flags = {{"--no-bfh", &o->noBfh},
                                                {"--wire-time", &o->wireTime},
                                                {"--verbose", &o->verbose},
                                                {"--exit-on-eof", &o->exitOnEof},
                                                {"--bootloader", &o->startInBootloader},
                                                {"--silent", &o->silent},
                                                {"--crlf", &o->crlf},
                                                {"--control-byte", &o->controlByte},
                                                {"--noise", &o->noise},
                                                {"--wrong-speed", &o->wrongSpeed},
                                                {"--data-for-ack", &o->dataForAck}};
    // With `nonZero`, a 0 is refused after parsing, e.g. `--baud 0` or `--split 0` is a bad value.
    auto number = [](unsigned* target, bool nonZero) {
        return Handler([target, nonZero](const std::string& v) {
            return ToUnsigned(v, target) && (!nonZero || *target != 0);
        });
    };
    auto text = [](std::string* target) {
        return Handler([target](const std::string& v) {
            *target = v;
            return true;
        });
    };
    auto blockFault = [](std::vector<BlockFault>* target) {
        return Handler([target](const std::string& v) {
            BlockFault f;
            if (!ToBlockFault(v, &f)) return false;
            target->push_back(f);
            return true;
        });
    };
    // Frame numbers count from 1, so 0 is refused. The set drops duplicates, so naming a frame
    // twice has no further effect.
    auto frameNumber = [](std::set<unsigned>* target) {
        return Handler([target](const std::string& v) {
            unsigned n = 0;
            if (!ToUnsigned(v, &n) || n == 0) return false;
            target->insert(n);
            return true;
        });
    };
    const std::map<std::string, Handler> valued = {
        {"--name",
         [o](const std::string& v) {
             // The name is stored even when invalid, but the false return turns it into a parse
             // error.
             o->name = v;
             return ValidPortName(v);
         }},
        {"--baud", number(&o->baud, true)},
        {"--download-baud", number(&o->downloadBaud, true)},
        {"--target",
         [o](const std::string& v) {
             // On unknown text the target keeps its previous value and the option is reported as
             // bad.
             const auto t = ParseTarget(v);
             if (t) o->target = *t;
             return t.has_value();
         }},
        {"--ident",
         [o](const std::string& v) {
             o->ident = v;
             return true;
         }},
        {"--flash",
         [o](const std::string& v) {
             // An empty path is refused, so a `--flash` that parses always names a file.
             o->flashFile = v;
             return !v.empty();
         }},
        {"--version-text", text(&o->versionText)},
        {"--flash-delay", number(&o->flashDelayMs, false)},
        {"--answer-delay", number(&o->answerDelayMs, false)},
        {"--drop-answers", number(&o->dropAnswers, false)},
        {"--rd-fail", blockFault(&o->rdFail)},
        {"--rd-fail-text", text(&o->rdFailText)},
        {"--noread-rate", [o](const std::string& v) { return ToRate(v, &o->noReadRate); }},
        {"--wd-nak", blockFault(&o->wdNak)},
        {"--nak-rate", [o](const std::string& v) { return ToRate(v, &o->nakRate); }},
        {"--split", number(&o->split, true)},
        {"--split-gap", number(&o->splitGapMs, false)},
        {"--nak-frame", frameNumber(&o->nakFrames)},
        {"--drop-frame", frameNumber(&o->dropFrames)},
        {"--vanish-after", number(&o->vanishAfter, true)},
        {"--seed", [o](const std::string& v) { return ToU64(v, &o->seed); }},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // `--help` wins only if it is reached before an error; options after it are not examined.
        if (arg == "--help" || arg == "-h") return ParseOutcome::kHelp;
        if (const auto f = flags.find(arg); f != flags.end()) {
            *f->second = true;
            continue;
        }
        const auto h = valued.find(arg);
        if (h == valued.end()) {
            *error = "unknown option " + arg;
            return ParseOutcome::kError;
        }
        if (i + 1 >= argc) {
            *error = arg + " needs a value";
            return ParseOutcome::kError;
        }
        // The value is taken verbatim even when it looks like an option: `--name --verbose` names
        // the port "--verbose".
        const std::string value = argv[++i];
        if (!h->second(value)) {
            *error = "bad value for " + arg + ": " + value;
            return ParseOutcome::kError;
        }
    }
    // Checked after the loop, so the two options conflict in either order.
    if (o->ident && o->noBfh) {
        *error = "--ident and --no-bfh exclude each other; put -BFH in the text or leave it out";
        return ParseOutcome::kError;
    }
    return ParseOutcome::kRun;
}

}  // namespace quenda_sim
