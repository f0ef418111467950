// Layout of a text field: breaking into rows (or columns), placing the characters along each
// row and the rows across the block, and spreading ruby over its base characters.
#include <algorithm>

#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldChar.h"

namespace {

// One pixel in the 32.32 fixed point used for ruby offsets, fine enough that rounding does not
// build up along a long ruby text.
constexpr INT64 kFraction32 = INT64{1} << 32;

// Character positions have 16 bits. A value outside -32768 to 32767 keeps just its low bits, so
// 40000 turns into -25536.
INT16 ToI16(INT64 value) {
    return static_cast<INT16>(value);
}

} // namespace

// The order matters: breaking resets the positions and stores the advances, PlaceAlong uses those
// advances, PlaceBlock adds the row offsets, and PlaceRuby reads the final base positions.
void CTextField::Layout() {
    const bool vertical = (m_layoutFlags & TEXT_LAYOUT_VERTICAL) != 0;
    std::vector<SBreakRow> rows;
    if (vertical) {
        BreakColumns(&rows);
    } else {
        BreakRows(&rows);
    }
    for (const SBreakRow& row : rows) {
        PlaceAlong(row, vertical);
    }
    PlaceBlock(rows, vertical);
    m_rows.clear();
    for (const SBreakRow& row : rows) {
        // SRow holds horizontal size before vertical size, so a column swaps the two: its
        // thickness is its width.
        m_rows.push_back(vertical ? SRow{row.first, row.count, row.thickness, row.length}
                                  : SRow{row.first, row.count, row.length, row.thickness});
    }
    // Clears the previous result first, because PlaceRuby returns early for a group without base
    // characters and its ruby must not keep an old anchor.
    for (auto& r : m_rubyChars) {
        r->x = 0;
        r->y = 0;
        r->anchor = nullptr;
    }
    for (const SRubyGroup& group : m_rubyGroups) {
        PlaceRuby(group, vertical);
    }
    // The layout flag is cleared and the work that depends on positions is marked as due.
    m_dirty = (m_dirty & ~DIRTY_LAYOUT) | DIRTY_LINKS | DIRTY_UPLOAD | DIRTY_CHANGED | DIRTY_BOUNDS;
}

// Fills rows with character ranges and sizes; characters get their advances here but no position
// yet. An indent is a count of leading characters in a line: rows wrapped from that line start
// where those characters end. With an indent of 2, cells of 16 and no spacing, they start at 32.
void CTextField::BreakRows(std::vector<SBreakRow>* rows) {
    const bool edgePitch = (m_layoutFlags & TEXT_LAYOUT_EDGE_PITCH) != 0;
    auto indentOf = [this](size_t line) -> DWORD {
        const auto it = m_indents.find(static_cast<WORD>(line));
        return it != m_indents.end() ? it->second : 0;
    };
    DWORD align = m_defaultAlign;
    size_t line = 0;
    DWORD indent = indentOf(0);
    DWORD column = 0;
    INT32 indentOffset = 0;
    SBreakRow row{0, 0, 0, 0, 0, 0};
    INT32 x = 0;
    // Closes the row with the alignment in force at its end and starts the next one at the indent.
    // The length includes that start offset and the spacing in front of each character.
    auto store = [&](size_t next) {
        row.length = x;
        row.align = align;
        rows->push_back(row);
        row = SBreakRow{next, 0, 0, 0, 0, indentOffset};
        x = indentOffset;
    };
    for (size_t i = 0; i < m_chars.size(); ++i) {
        CChar* c = m_chars[i].get();
        c->x = 0;
        c->y = 0;
        // A line feed belongs to no row's count, but it lends its height, so a blank line still
        // takes space. The indent is reset before store, since store uses it to start the next
        // row.
        if (c->IsLineFeed()) {
            row.thickness = std::max<INT32>(row.thickness, c->GetCellHeight());
            ++line;
            indent = indentOf(line);
            column = 0;
            indentOffset = 0;
            store(i + 1);
            continue;
        }
        INT32 along = c->GetCellWidth();
        INT32 across = c->GetCellHeight();
        // Edge pitch makes room for the outline: one edgeX along the row, and an edgeY both above
        // and below.
        if (edgePitch) {
            along += c->CTextCharaImage::GetStyle().edgeX;
            across += 2 * c->CTextCharaImage::GetStyle().edgeY;
        }
        // The count check keeps at least one character in a row, even one wider than the field.
        // With width 100, cells of 30 and spacing 2, three characters reach 96 and the fourth
        // would reach 128, so it wraps.
        if (x + m_charSpace + along > m_width && row.count > 0) {
            store(i);
        }
        x += m_charSpace + along;
        row.thickness = std::max(row.thickness, across);
        // Stored without the character spacing, which PlaceAlong and PlaceRuby add themselves.
        c->advanceX = static_cast<INT16>(along);
        c->advanceY = 0;
        ++row.count;
        // The column runs on through wrapped rows and restarts only at a line feed, so the offset
        // is fixed once the leading characters have passed.
        if (column < indent) {
            indentOffset = x;
        }
        ++column;
        // An alignment stays in force for following characters and rows until another one replaces
        // it. This comes after the wrap check, so a character that wraps does not affect the row
        // it left.
        if ((c->align & TEXT_ALIGN_ROW_SET) != 0) {
            align = (align & ~TEXT_ALIGN_ROW_MASK) | (c->align & TEXT_ALIGN_ROW_MASK);
        }
        if ((c->align & TEXT_ALIGN_CROSS_SET) != 0) {
            align = (align & ~TEXT_ALIGN_CROSS_MASK) | (c->align & TEXT_ALIGN_CROSS_MASK);
        }
    }
    // Text that ends in a line feed does not get an extra empty row.
    if (row.count > 0) {
        store(m_chars.size());
    }
}

// The counterpart of BreakRows with the axes exchanged: heights run along the column and widths
// across it. Indents are not applied, so columns start at 0.
void CTextField::BreakColumns(std::vector<SBreakRow>* rows) {
    const bool edgePitch = (m_layoutFlags & TEXT_LAYOUT_EDGE_PITCH) != 0;
    DWORD align = m_defaultAlign;
    SBreakRow row{0, 0, 0, 0, 0, 0};
    INT32 y = 0;
    auto store = [&](size_t next) {
        row.length = y;
        row.align = align;
        rows->push_back(row);
        row = SBreakRow{next, 0, 0, 0, 0, 0};
        y = 0;
    };
    for (size_t i = 0; i < m_chars.size(); ++i) {
        CChar* c = m_chars[i].get();
        c->x = 0;
        c->y = 0;
        if (c->IsLineFeed()) {
            row.thickness = std::max<INT32>(row.thickness, c->GetCellWidth());
            store(i + 1);
            continue;
        }
        INT32 along = c->GetCellHeight();
        INT32 across = c->GetCellWidth();
        if (edgePitch) {
            along += 2 * c->CTextCharaImage::GetStyle().edgeY;
            across += c->CTextCharaImage::GetStyle().edgeX;
        }
        if (y + m_charSpace + along > m_height && row.count > 0) {
            store(i);
        }
        y += m_charSpace + along;
        row.thickness = std::max(row.thickness, across);
        c->advanceX = 0;
        c->advanceY = static_cast<INT16>(along);
        ++row.count;
        if ((c->align & TEXT_ALIGN_ROW_SET) != 0) {
            align = (align & ~TEXT_ALIGN_ROW_MASK) | (c->align & TEXT_ALIGN_ROW_MASK);
        }
        if ((c->align & TEXT_ALIGN_CROSS_SET) != 0) {
            align = (align & ~TEXT_ALIGN_CROSS_MASK) | (c->align & TEXT_ALIGN_CROSS_MASK);
        }
    }
    if (row.count > 0) {
        store(m_chars.size());
    }
}

// Along the row by its row group, then each character across it by its own group.
void CTextField::PlaceAlong(const SBreakRow& row, bool vertical) {
    if ((row.align & TEXT_ALIGN_ROW_SET) == 0 || row.count == 0) {
        return;
    }
    const INT32 room = vertical ? m_height : m_width;
    // Negative when a single wide character overflows the row; a centred row of 120 in a room of
    // 100 then starts at -10.
    const INT32 free = room - row.length;
    const DWORD group = row.align & TEXT_ALIGN_ROW_MASK;
    INT64 position = row.start;
    INT64 gap = 0;
    bool justify = false;
    switch (group) {
        case TEXT_ALIGN_ROW_CENTER:
            position = free >> 1;
            break;
        case TEXT_ALIGN_ROW_END:
            position = free;
            break;
        case TEXT_ALIGN_ROW_JUSTIFY:
            // A single character has no gaps to widen and would divide by zero, so it stays at the
            // row's start.
            if (row.count != 1) {
                justify = true;
                // The gap is kept in 1/1024 pixel so that fractions carry over. With 7 pixels free
                // and 3 characters it is 3584, and the characters move by 0, 3 and 7 pixels.
                gap = (static_cast<INT64>(free) * 1024) / static_cast<INT64>(row.count - 1);
            }
            break;
        default:
            break;
    }
    if (justify) {
        position *= 1024;
    }
    for (size_t i = row.first; i < row.first + row.count; ++i) {
        CChar* c = m_chars[i].get();
        const INT64 along = vertical ? c->advanceY : c->advanceX;
        const INT16 at = ToI16(justify ? position >> 10 : position);
        if (justify) {
            position += (along + m_charSpace) * 1024 + gap;
        } else {
            position += along + m_charSpace;
        }
        if (vertical) {
            c->y = at;
            // In a column the row group serves twice: the row's value along the column, and the
            // character's own value across it, because across is the horizontal direction here.
            if ((c->align & TEXT_ALIGN_ROW_SET) != 0) {
                const INT32 spare = row.thickness - c->GetCellWidth();
                switch (c->align & TEXT_ALIGN_ROW_MASK) {
                    case TEXT_ALIGN_ROW_CENTER:
                    case TEXT_ALIGN_ROW_JUSTIFY:
                        c->x = ToI16(spare / 2);
                        break;
                    case TEXT_ALIGN_ROW_END:
                        c->x = ToI16(spare);
                        break;
                    default:
                        c->x = 0;
                        break;
                }
            }
        } else {
            c->x = at;
            if ((c->align & TEXT_ALIGN_CROSS_SET) != 0) {
                // With a thickness of 24 and a cell 16 high, the character moves down 4 when
                // centred and 8 at the bottom.
                const INT32 spare = row.thickness - c->GetCellHeight();
                switch (c->align & TEXT_ALIGN_CROSS_MASK) {
                    case TEXT_ALIGN_CROSS_CENTER:
                    case TEXT_ALIGN_CROSS_MASK:
                        c->y = ToI16(spare / 2);
                        break;
                    case TEXT_ALIGN_CROSS_BOTTOM:
                        c->y = ToI16(spare);
                        break;
                    default:
                        c->y = 0;
                        break;
                }
            }
        }
    }
}

// Rows stack downwards, columns leftwards from the first. Distributing several rows spreads
// them over the whole height (width) with equal gaps; rows that do not fit stack as at the start.
void CTextField::PlaceBlock(const std::vector<SBreakRow>& rows, bool vertical) {
    if (rows.empty()) {
        return;
    }
    INT64 total = 0;
    for (const SBreakRow& row : rows) {
        total += row.thickness;
    }
    const INT64 room = vertical ? m_width : m_height;
    DWORD block = m_layoutFlags & TEXT_LAYOUT_BLOCK_MASK;
    const size_t n = rows.size();
    // Spreading rows that are too big would need negative gaps and make them overlap.
    if (block == 3 && n > 1 && total > room) {
        block = 0;
    }
    std::vector<INT64> at(n);
    if (block == 3 && n > 1) {
        // Distribution leaves m_lineSpace out. Three rows of 20 in a room of 100 get gaps of 20
        // and start at 0, 40 and 80; columns get 80, 40 and 0.
        const INT64 gap = ((room - total) * 1024) / static_cast<INT64>(n - 1);
        if (vertical) {
            INT64 position = room * 1024;
            for (size_t k = 0; k < n; ++k) {
                position -= static_cast<INT64>(rows[k].thickness) * 1024;
                at[k] = position >> 10;
                position -= gap;
            }
        } else {
            INT64 position = 0;
            for (size_t k = 0; k < n; ++k) {
                at[k] = position >> 10;
                position += static_cast<INT64>(rows[k].thickness) * 1024 + gap;
            }
        }
    } else {
        INT64 first = 0;
        // A single row has no gap to spread, so distributing it centres it.
        if (block == 1 || block == 3) {
            first = (room - total) >> 1;
        } else if (block == 2) {
            first = room - total;
        }
        at[0] = first;
        for (size_t k = 1; k < n; ++k) {
            const INT64 step = rows[k - 1].thickness + m_lineSpace;
            // Columns run to the left, so a block starting at 0 goes into negative x: with
            // thickness 20 and spacing 4 the columns are at 0, -24 and -48.
            at[k] = vertical ? at[k - 1] - step : at[k - 1] + step;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        for (size_t i = rows[k].first; i < rows[k].first + rows[k].count; ++i) {
            CChar* c = m_chars[i].get();
            if (vertical) {
                // Adds to the shift across the row that PlaceAlong left in place, so this must run
                // once per layout. Line feeds are in no row and stay at 0, 0.
                c->x = ToI16(c->x + at[k]);
            } else {
                c->y = ToI16(c->y + at[k]);
            }
        }
    }
}

// Measures the base characters as one unbroken strip, spreads the ruby over it, then ties each
// ruby character to the nearest base. Ruby thereby follows its base even when the base text wraps
// onto another row.
void CTextField::PlaceRuby(const SRubyGroup& group, bool vertical) {
    const STextRubyRecord& record = group.record;
    if (group.rubyCount == 0) {
        return; // an empty ruby text has nothing to spread
    }
    // The base: a column at or past the end of its line moves to the next line.
    size_t line = record.line;
    bool haveBase = line < m_lines.size();
    if (haveBase && record.column >= m_lines[line].count) {
        ++line;
        haveBase = line < m_lines.size() && m_lines[line].count > 0;
    }
    size_t start = haveBase ? m_lines[line].first + record.column : 0;
    haveBase = haveBase && start < m_chars.size();

    std::vector<CChar*> bases;
    INT64 span = 0;
    if (haveBase) {
        INT32 along = 0;
        DWORD counted = 0;
        for (size_t i = start; i < m_chars.size() && counted < record.count; ++i) {
            CChar* c = m_chars[i].get();
            // A line feed is never a base, though in vertical text it uses up one of the record's
            // characters.
            if (c->IsLineFeed()) {
                if (vertical) {
                    ++counted;
                }
                continue;
            }
            ++counted;
            const INT32 cell = vertical ? c->GetCellHeight() : c->GetCellWidth();
            // The centre of the base on the strip, in 1/256 pixel. A cell of 16 starting at 16
            // gives (16 + 32) * 128 = 6144, which is pixel 24.
            c->scratch = (cell + 2 * along) * 128;
            // Ends at the last base's cell, so the spacing after it is not part of the span.
            span = cell + along;
            along += (vertical ? c->advanceY : c->advanceX) + m_charSpace;
            bases.push_back(c);
        }
    }
    if (bases.empty()) {
        return; // its ruby characters stay at 0, 0 and are not drawn
    }

    // Negative when the ruby is longer than its base.
    const INT64 free = span - (vertical ? group.spanHeight : group.spanWidth);
    const INT64 n = group.rubyCount;
    INT64 offset = 0;
    INT64 step = 0;
    switch (record.flags & RUBY_SPREAD_MASK) {
        case 1:
            offset = free * (kFraction32 / 2);
            break;
        case 2:
            offset = free * kFraction32;
            break;
        case 3:
            // Ruby that is too long is centred and overhangs on both sides. Otherwise each
            // character gets an equal share, half of it in front: two ruby cells of 16 over a span
            // of 48 leave 16 free, so the step is 8 and they start at 4 and 28.
            if (free < 0) {
                offset = free * (kFraction32 / 2);
            } else {
                step = (free * kFraction32) / n;
                offset = step >> 1;
            }
            break;
        default:
            break;
    }
    for (size_t k = group.firstRuby; k < group.firstRuby + group.rubyCount; ++k) {
        CRubyChar* r = m_rubyChars[k].get();
        // A line feed in the ruby gets no position or anchor and does not move the offset.
        if (r->GetCode() == 10) {
            continue;
        }
        // From 32.32 down to 1/256 pixel, the unit of the base centres.
        const INT64 target = offset >> 24;
        const INT64 rubyCell = vertical ? r->GetCellHeight() : r->GetCellWidth();
        const INT64 centre = rubyCell * 128 + target;
        CChar* base = bases[0];
        INT64 best = -1;
        for (CChar* b : bases) {
            const INT64 distance = centre > b->scratch ? centre - b->scratch : b->scratch - centre;
            // The strict comparison lets the earlier base win when two are equally near.
            if (best < 0 || distance < best) {
                best = distance;
                base = b;
            }
        }
        // How far the ruby's centre lies from its base's centre on the strip. Added to the
        // centring term below, it places the ruby from the base's laid-out position: a base of 16
        // at x 100 and a ruby cell of 8 at offset 0 give d = -1024, which cancels 8 * 128, so the
        // ruby starts at 100.
        const INT64 d = centre - base->scratch;
        if (vertical) {
            r->y = ToI16(base->y + (((base->GetCellHeight() - rubyCell) * 128 + d) >> 8));
            r->x = ToI16(base->x + r->GetCellWidth() + 1);
        } else {
            r->x = ToI16(base->x + (((base->GetCellWidth() - rubyCell) * 128 + d) >> 8));
            r->y = ToI16(base->y - r->GetCellHeight());
        }
        r->anchor = base;
        if ((record.flags & RUBY_BASE_STYLE) != 0) {
            STextCharStyle style;
            base->GetStyle(&style);
            r->Restyle(&style, nullptr);
        }
        offset +=
            static_cast<INT64>(vertical ? r->GetCellIncY() : r->GetCellIncX()) * kFraction32 + step;
    }
}
