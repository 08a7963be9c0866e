// tessaro-cli hex-info: what the update would make of a HEX file, without a port.

#include <QFile>
#include <vector>

#include "cli/cli_common.h"
#include "update/hex_image.h"

namespace tessaro::cli {
namespace {

// Codes that are not named here are printed as their plain number.
QString ResultName(int code) {
    switch (code) {
        case update::HEX_OK: return "HEX_OK";
        case update::HEX_NO_END: return "HEX_NO_END";
        case update::HEX_BAD_ADDRESS: return "HEX_BAD_ADDRESS";
        case update::HEX_BAD_RECORD: return "HEX_BAD_RECORD";
        default: return QString::number(code);
    }
}

// The value is zero-padded to 8 digits and uppercased before "0x" is prepended, so 0x1f prints as
// "0x0000001F".
QString Hex32(uint32_t v) { return "0x" + QStringLiteral("%1").arg(v, 8, 16, QChar(u'0')).toUpper(); }

}  // namespace

// Lives outside the anonymous namespace because the update command declares and uses it too. The
// match ignores case, so "F401" and "f401" are equal, and any other text yields nullopt.
std::optional<int32_t> ParseTarget(const QString& text) {
    if (text.compare("f401", Qt::CaseInsensitive) == 0) return update::kTargetF401;
    if (text.compare("l452", Qt::CaseInsensitive) == 0) return update::kTargetL452;
    return std::nullopt;
}

int CmdHexInfo(const QStringList& args) {
    const QString synopsis = "tessaro-cli hex-info [--target f401|l452] [--bootloader] [--raw] FILE";
    QCommandLineParser parser;
    parser.setApplicationDescription("Parse an update file as the update would, and describe it.");
    const QCommandLineOption target("target", "Microcontroller: f401 (default) or l452.", "T", "f401");
    const QCommandLineOption bootloader("bootloader", "The file is a bootloader image.");
    const QCommandLineOption raw("raw", "Judge record lengths for raw program frames (\"-BFH\").");
    parser.addOptions({target, bootloader, raw});
    parser.addPositionalArgument("FILE", "The Intel HEX update file.");
    if (auto rc = ParseOrExit(parser, args, synopsis)) return *rc;
    if (parser.positionalArguments().size() != 1)
        return UsageError("hex-info wants exactly one FILE", synopsis);
    const auto t = ParseTarget(parser.value(target));
    if (!t) return UsageError("--target must be f401 or l452", synopsis);

    const QString path = parser.positionalArguments().first();
    QFile file(path);
    std::vector<char> text;
    // ReadUpdateFile runs only when open succeeded; the file's error string is appended only when
    // it is not empty.
    if (!file.open(QIODevice::ReadOnly) || !update::CHexImage::ReadUpdateFile(file, text)) {
        Err("Can't open download file: " + path + (file.errorString().isEmpty() ? "" : " (" + file.errorString() + ")"));
        return kExitFailed;
    }

    update::CHexImage image;
    image.m_nTarget = *t;
    image.m_bBootloader = parser.isSet(bootloader) ? 1 : 0;
    // Record lengths are judged against the raw-frame or the text-frame limit, so this must be set
    // before ParseHexImage runs.
    image.m_nMaxRecordData = parser.isSet(raw) ? update::kMaxRawProgramData : update::kMaxTextProgramData;
    const int result = image.ParseHexImage(text.data(), text.size());
    // The region depends only on target and image kind, so it is printed even when the parse
    // failed.
    const update::ImageRegion region = update::GetImageRegion(*t, image.m_bBootloader);

    QString verdict = ResultName(result);
    // The line number is added only for a failed parse that recorded a positive line.
    if (result != update::HEX_OK && image.m_nErrorLine > 0)
        verdict += QStringLiteral(" at line %1").arg(image.m_nErrorLine);
    Out("Result:    " + verdict);
    // The end address is inclusive: with crcAddress 0x0803FFFC and crcLength 4 it prints
    // 0x0803FFFF.
    Out("Region:    " + Hex32(region.base) + " .. " + Hex32(region.crcAddress + region.crcLength - 1) +
        QStringLiteral(" (%1, %2 image)")
            .arg(*t == update::kTargetF401 ? "STM32F401" : "STM32L452",
                 image.m_bBootloader ? "bootloader" : "application"));
    // A failed parse still shows Result and Region, then exits 1 without Entries, Data size or
    // CRC.
    if (result != update::HEX_OK) return kExitFailed;
    Out(QStringLiteral("Entries:   %1").arg(image.m_nRecords));
    Out(QStringLiteral("Data size: %1 bytes").arg(image.DataSize()));
    Out("CRC:       " + Hex32(image.m_dwCrc));
    return kExitOk;
}

}  // namespace tessaro::cli
