/*
 * Turns a VXO file, loose or from an archive, into a VxoMotionSet. Open loads all bytes and
 * ReadMotions walks them with one cursor, m_pos, which the reading helpers share and move on, so
 * the order of their calls is the file layout. The magic gives the version, which decides how
 * strings are decoded and how long an object command is, so it is settled before the first motion.
 * When the motions are in, layers, sub-motion references and counters are worked out from the
 * stored records. Once the header and motion count are read, a failure leaves the set empty.
 */
#include "game/vxo/VxoFileRead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"

using namespace VxoFormat;

// Copies the bits, since reading a DWORD through a float pointer would break the C++ aliasing
// rules. word must lie in 0 to 129.
float VxoCommandRecord::F(int word) const {
    float value;
    std::memcpy(&value, &p[word], sizeof(value));
    return value;
}

void VxoCommandRecord::SetF(int word, float value) {
    std::memcpy(&p[word], &value, sizeof(value));
}

float VxoMotion::Length() const {
    float value;
    std::memcpy(&value, &w[5], sizeof(value));
    return value;
}

// A motion does not free its own commands, so those arrays go first, while motionCount still tells
// how many there are. selected points into motions and must be cleared with it. listA and listB
// stay, because ReadMotions calls this before it reads the names they apply to.
void VxoMotionSet::Free() {
    if (motions) {
        for (DWORD i = 0; i < motionCount; ++i)
            delete[] motions[i].commands;
        delete[] motions;
    }
    motions = nullptr;
    motionCount = 0;
    selected = nullptr;
    markCountA = markCountB = 0;
    pose = false;
    stateObjects = 0;
}

namespace {

constexpr WCHAR kIdeographicSpace = 0x3000;

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    // An empty token would match everywhere: it matches nothing.
    if (from.empty())
        return;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::u16string::npos) {
        text.replace(at, from.size(), to);
        // Going on behind the inserted text keeps a replacement that contains its own token, such
        // as a by aa, from matching forever.
        at += to.size();
    }
}

// Each space ends a token, so two in a row give an empty one. It is kept because tokens are paired
// by position, and dropping it would shift the pairs behind it.
std::vector<std::u16string> SplitTokens(const WCHAR* list) {
    std::vector<std::u16string> tokens;
    std::u16string token;
    for (const WCHAR* c = list;; ++c) {
        if (*c == u' ' || *c == 0) {
            tokens.push_back(token.substr(0, 255));
            token.clear();
            if (*c == 0)
                break;
        } else {
            token += *c;
        }
    }
    return tokens;
}

void StoreName(WCHAR* name, const std::u16string& text, size_t limit) {
    const size_t n = text.size() < limit ? text.size() : limit;
    std::memcpy(name, text.data(), n * sizeof(WCHAR));
    name[n] = 0;
}

} // namespace

// With an empty listA, or lists of unequal length, name stays untouched. Otherwise its ideographic
// spaces come back as plain ones even if nothing was replaced. listB must be a valid string
// whenever listA is not empty.
void VxoSubstituteName(WCHAR* name, const WCHAR* listA, const WCHAR* listB) {
    if (!listA || listA[0] == 0)
        return;
    std::u16string copy(name);
    for (WCHAR& c : copy)
        if (c == kIdeographicSpace)
            c = u' ';
    const bool spaced = mirabu::WStrChr(listA, u' ') || mirabu::WStrChr(listB, u' ');
    if (!spaced) {
        ReplaceAll(copy, listA, listB);
        StoreName(name, copy, 129);
        return;
    }
    const std::vector<std::u16string> a = SplitTokens(listA);
    const std::vector<std::u16string> b = SplitTokens(listB);
    if (a.size() != b.size()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // The pairs run one after another on the same text, so a later pair sees what an earlier one
    // wrote: with lists "a b" and "b c", the name a becomes b and then c.
    for (size_t i = 0; i < a.size(); ++i)
        ReplaceAll(copy, a[i], b[i]);
    StoreName(name, copy, 259);
}

// A read that wants more than is left uses up the rest and returns VXO_ERR_SHORT; the next one
// gets VXO_ERR_EOF. In both cases out is not written.
int VxoFileReader::ReadBytes(void* out, size_t bytes) {
    if (m_pos >= m_size)
        return VXO_ERR_EOF;
    if (m_size - m_pos < bytes) {
        m_pos = m_size;
        return VXO_ERR_SHORT;
    }
    std::memcpy(out, m_data + m_pos, bytes);
    m_pos += bytes;
    return VXO_OK;
}

// Values are taken in file order and the runs say where they go. For a curve, {0,16} {18,6}
// {16,2}, the first 16 fill p[0] to p[15], the next six p[18] to p[23] and the last two p[16] and
// p[17].
int VxoFileReader::ReadWords(VxoCommandRecord* record, const SRun* runs, int count) {
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i < runs[r].count; ++i) {
            DWORD value;
            if (const int rc = ReadBytes(&value, 4))
                return rc;
            if (runs[r].word >= 0)
                record->p[runs[r].word + i] = value;
        }
    }
    return VXO_OK;
}

// Consumes the whole field however short the text is, which leaves the cursor on the next field.
// bytes may be at most kNameBytes, the size of raw.
int VxoFileReader::ReadString(WCHAR* out, DWORD outChars, DWORD bytes) {
    BYTE raw[kNameBytes];
    if (const int rc = ReadBytes(raw, bytes))
        return rc;
    std::u16string text;
    // Version 0 stores code page 932 bytes, version 1 UTF-16 with the low byte first. A full field
    // has no terminator, so both branches also stop at its end.
    if (m_version == 0) {
        const size_t n = strnlen(reinterpret_cast<const char*>(raw), bytes);
        text = mirabu::Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(raw), n));
    } else {
        for (DWORD i = 0; i + 1 < bytes; i += 2) {
            const WCHAR c = static_cast<WCHAR>(raw[i] | (raw[i + 1] << 8));
            if (c == 0)
                break;
            text += c;
        }
    }
    // Long names are cut so that the terminator always fits.
    StoreName(out, text, outChars - 1);
    return VXO_OK;
}

// A null set marks the counting pass, which must consume the same bytes as the real one but shows
// no messages and replaces no names.
int VxoFileReader::ReadCommand(VxoMotionSet* set, VxoCommandRecord* record) {
    BYTE header[kCommandHeaderBytes];
    if (const int rc = ReadBytes(header, sizeof(header))) {
        if (!set)
            return rc;
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"VxoFileReader::ReadCommand",
                      u"コマンドヘッダーの読み込みに失敗しました");
        return rc;
    }
    std::memcpy(&record->layer, header, 4);
    std::memcpy(&record->t0, header + 4, 4);
    std::memcpy(&record->id, header + 8, 4);
    std::memcpy(&record->t1, header + 12, 4);
    const Shape shape = ShapeOf(record->id);
    switch (shape) {
        // An id without a shape has no payload length to skip by, so the next header is read right
        // behind this one.
        case Shape::None:
            if (!set)
                return VXO_OK;
            LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"VxoFileReader::ReadCommand",
                          u"Layer Index = %d command = %d", record->layer,
                          static_cast<int>(record->id));
            return VXO_OK;
        case Shape::Name:
            if (const int rc = ReadString(record->text, kPayloadWords * 2, kNameBytes))
                return rc;
            if (set)
                VxoSubstituteName(record->text, set->listA, set->listB);
            return VXO_OK;
        case Shape::Object: {
            if (const int rc = ReadWords(record, kObjectHeadRuns, 1))
                return rc;
            if (const int rc = ReadString(record->text + kObjectNameWord * 2, 64, kObjectNameBytes))
                return rc;
            if (const int rc = ReadWords(record, kObjectTailRuns, 4))
                return rc;
            if (m_version == 1)
                return ReadWords(record, kObjectV1Runs, 1);
            // Version 0 does not store these three words, so they get fixed values.
            record->p[9] = static_cast<DWORD>(-1);
            record->p[10] = static_cast<DWORD>(-1);
            record->p[11] = 0;
            return VXO_OK;
        }
        default: {
            const SShapeLayout layout = LayoutOf(shape);
            return ReadWords(record, layout.runs, layout.runCount);
        }
    }
}

namespace {

// Gives layers small numbers in order of first appearance. The table lasts across motions while
// the counter restarts for each: layers 10 and 20 of motion 0 become 0 and 1; if motion 1 then
// uses 20 and 30, 20 stays 1 and 30 becomes 0.
void Renumber(VxoMotionSet* set) {
    // Slots only up to the highest layer (or parent) in the table's range that a command names;
    // layers of damaged files lie mostly past it. The numbers given are those of a full table.
    const auto inTable = [](INT32 layer) {
        return layer >= 0 && layer < static_cast<INT32>(kRenumberEntries);
    };
    INT32 highest = -1;
    for (DWORD m = 0; m < set->motionCount; ++m) {
        const VxoMotion& motion = set->motions[m];
        for (DWORD c = 0; c < motion.commandsRead; ++c) {
            const VxoCommandRecord& rec = motion.commands[c];
            if (inTable(rec.layer) && rec.layer > highest)
                highest = rec.layer;
            if (rec.id == 1 && inTable(rec.I(9)) && rec.I(9) > highest)
                highest = rec.I(9);
        }
    }
    // If no layer is in range, highest is still -1 and the table is empty; map then returns before
    // indexing it.
    std::vector<INT32> table(static_cast<size_t>(highest + 1), -1);
    for (DWORD m = 0; m < set->motionCount; ++m) {
        VxoMotion& motion = set->motions[m];
        INT32 counter = 0;
        auto map = [&](INT32 layer) {
            // Past the table a layer keeps its number.
            if (!inTable(layer))
                return layer;
            if (table[layer] == -1)
                table[layer] = counter++;
            return table[layer];
        };
        for (DWORD c = 0; c < motion.commandsRead; ++c) {
            VxoCommandRecord& rec = motion.commands[c];
            rec.layer = map(rec.layer);
            if (rec.id == 1 && rec.I(9) != -1)
                rec.p[9] = static_cast<DWORD>(map(rec.I(9)));
        }
    }
}

// For object commands whose p7 is 7, puts the index of the motion with the same name into p8. If
// names repeat, the lowest index wins; without a match p8 keeps the value from the file.
void ResolveSubMotions(VxoMotionSet* set) {
    for (DWORD m = 0; m < set->motionCount; ++m) {
        VxoMotion& motion = set->motions[m];
        for (DWORD c = 0; c < motion.commandsRead; ++c) {
            VxoCommandRecord& rec = motion.commands[c];
            if (rec.id != 1 || rec.p[7] != 7)
                continue;
            for (DWORD k = 0; k < set->motionCount; ++k) {
                if (mirabu::WStrCompare(set->motions[k].name, rec.ObjectName()) == 0) {
                    rec.p[8] = k;
                    break;
                }
            }
        }
    }
}

// Adds to fields that Free has zeroed. Commands with id 60 count towards the object command before
// them, and other ids in between do not end the count.
void DeriveCounters(VxoMotionSet* set) {
    const VxoMotion* motion = set->selected;
    int counting = 0; // 1: mark count A, 2: mark count B
    bool seenA = false, seenB = false;
    for (DWORD c = 0; c < motion->commandsRead; ++c) {
        const VxoCommandRecord& rec = motion->commands[c];
        if (rec.id == 1) {
            const DWORD flags = rec.p[49];
            // An object adds one for each of these bits it has, so flags 0x1000004 add 2.
            set->stateObjects +=
                ((flags & 0x4) != 0) + ((flags & 0x1000000) != 0) + ((flags & 0x2000000) != 0);
            if (flags & 0x800)
                set->pose = true;
            counting = 0;
            // One object starts at most one count. If two objects both have flags 0x14, the first
            // takes count A and the second, with seenA now set, count B.
            if (!seenA && (flags & (0x4 | 0x8))) {
                seenA = true;
                counting = 1;
            } else if (!seenB && (flags & 0x10)) {
                seenB = true;
                counting = 2;
            }
        } else if (rec.id == 60) {
            if (counting == 1)
                ++set->markCountA;
            if (counting == 2)
                ++set->markCountB;
        }
    }
}

} // namespace

// An error up to the motion count returns before Free, so the set keeps its earlier motions.
int VxoFileReader::ReadMotions(const BYTE* data, size_t size, VxoMotionSet* set,
                               const WCHAR* motionName) {
    if (!set)
        return VXO_ERR_NO_SET;
    m_data = data;
    m_size = size;
    m_pos = 0;
    BYTE preamble[kPreambleBytes];
    if (const int rc = ReadBytes(preamble, sizeof(preamble)))
        return rc;
    BYTE magic[4];
    if (const int rc = ReadBytes(magic, 4))
        return rc;
    if (std::memcmp(magic, kMagicV0, 4) == 0) {
        m_version = 0;
    } else if (std::memcmp(magic, kMagicV1, 4) == 0) {
        m_version = 1;
    } else {
        return VXO_ERR_MAGIC;
    }
    DWORD header[kHeaderWords];
    if (const int rc = ReadBytes(header, sizeof(header)))
        return rc;
    if (header[2] == 0)
        return VXO_ERR_READ;
    DWORD count;
    if (const int rc = ReadBytes(&count, 4))
        return rc;

    set->Free();
    // Every motion takes its record in the file.
    if (count > (m_size - m_pos) / kMotionRecordBytes) {
        // A count too large for the file is cut, not refused: 250 bytes left allow at most 2
        // records of 100.
        LogPrintf(SRCLOC, LogLevelError, u"error");
        count = static_cast<DWORD>((m_size - m_pos) / kMotionRecordBytes);
    }
    set->motions = new (std::nothrow) VxoMotion[count ? count : 1];
    if (!set->motions)
        return VXO_ERR_MEMORY;
    set->motionCount = count;

    auto fail = [&](int rc) {
        set->Free();
        return rc;
    };
    // A motion's command groups, at most `limit` commands; the first `room` go to `into`, any
    // others are read and dropped. Without a set the commands are only counted: no log lines,
    // no name substitution.
    auto readCommands = [this](VxoMotionSet* commandSet, DWORD limit, VxoCommandRecord* into,
                               DWORD room, DWORD* read) {
        VxoCommandRecord dropped;
        *read = 0;
        while (*read < limit && m_pos < m_size) {
            // The group size includes its own four bytes, so it is measured from here. A group
            // with a single id 60 command has size 4 + 16 + 4 = 24. A size of 4 or less holds no
            // command but still moves the cursor on, so the loop ends.
            const size_t start = m_pos;
            DWORD groupSize;
            if (const int rc = ReadBytes(&groupSize, 4))
                return rc;
            while (*read < limit && m_pos < start + groupSize && m_pos < m_size) {
                VxoCommandRecord* record = &dropped;
                // On the second pass room is the number of commands the first pass read in full,
                // so one that breaks off goes to the scratch record and not past the end of the
                // array.
                if (*read < room) {
                    record = &into[*read];
                } else if (commandSet) {
                    dropped = VxoCommandRecord();
                }
                if (const int rc = ReadCommand(commandSet, record))
                    return rc;
                ++*read;
            }
        }
        return static_cast<int>(VXO_OK);
    };
    for (DWORD m = 0; m < count && m_pos < m_size; ++m) {
        VxoMotion& motion = set->motions[m];
        BYTE record[kMotionRecordBytes];
        if (const int rc = ReadBytes(record, sizeof(record)))
            return fail(rc);
        {
            // The record is already consumed, so the cursor steps back to let ReadString decode
            // the name by version, then returns to the record's end.
            const size_t keep = m_pos;
            m_pos -= kMotionRecordBytes;
            if (const int rc = ReadString(motion.name, 64, kMotionNameBytes))
                return fail(rc);
            m_pos = keep;
        }
        std::memcpy(motion.w, record + kMotionNameBytes, sizeof(motion.w));
        // The search goes on after a hit, so of two motions with this name the last is selected.
        if (motionName && mirabu::WStrCompare(motion.name, motionName) == 0)
            set->selected = &motion;
        DWORD n = motion.w[1];
        motion.commandCount = n;
        // A command takes at least its header, so no more than this many can follow. Room is
        // made only for the commands really read (a record is some 30 times a header's size):
        // a first pass counts them, the second reads them into their array in place.
        const size_t room = (m_size - m_pos) / kCommandHeaderBytes;
        const DWORD limit = n > room ? static_cast<DWORD>(room) : n;
        const size_t start = m_pos;
        DWORD counted = 0;
        (void)readCommands(nullptr, limit, nullptr, 0, &counted); // a failure comes again below
        m_pos = start;
        motion.commands = new (std::nothrow) VxoCommandRecord[counted ? counted : 1];
        if (!motion.commands)
            return fail(VXO_ERR_MEMORY);
        DWORD read = 0;
        const int rc = readCommands(set, limit, motion.commands, counted, &read);
        motion.commandsRead = read < counted ? read : counted;
        if (rc)
            return fail(rc);
    }
    // This waits until the motions are in, because a reference may name one further on in the
    // file.
    if (set->motionCount >= 2) {
        if (m_version == 0)
            Renumber(set);
        ResolveSubMotions(set);
    }
    // A name that matches no motion, or a null motionName, discards the whole set.
    if (!set->selected)
        return fail(VXO_ERR_NO_MOTION);
    DeriveCounters(set);
    return VXO_OK;
}

int VxoFileReader::Open(const WCHAR* path, const WCHAR* motionName, VxoMotionSet* set,
                        const WCHAR* archive) {
    if (!set)
        return VXO_ERR_NO_SET;
    CRWFile loose;
    CArchiveReader entry;
    IRFile* file = &loose;
    // Probing for a loose file that is not there is not a failure worth a log line.
    if (!FileExists(path) || FAILED(loose.Open(path, true, false, false))) {
        if (FAILED(OpenDataFile(&entry, archive, GetFileNamePart(path), nullptr)))
            return VXO_ERR_READ;
        file = &entry;
    }
    DWORD size = 0;
    if (FAILED(file->GetSize32(&size)) || size > kMaxLooseDataFileSize)
        return VXO_ERR_READ;
    std::vector<BYTE> data;
    data.resize(size);
    if (size && FAILED(file->Read(data.data(), size)))
        return VXO_ERR_READ;
    file->Close();
    // The set holds copies, so data may go when this returns. An empty file ends here as
    // VXO_ERR_EOF.
    return ReadMotions(data.data(), data.size(), set, motionName);
}
