// The VXO file reader on arbitrary bytes, without substitution lists and, for a file that reads,
// once more with them, and a walk over what it read.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/FuzzSupport.h"
#include "game/vxo/VxoFileRead.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Whether a file reads does not depend on the lists (they only rewrite the names of
        // name commands), so the second pass is for files that read.
        VxoMotionSet set;
        if (pass == 1) {
            set.listA[0] = u'a';
            set.listA[1] = u' ';
            set.listA[2] = u'b';
            set.listB[0] = u'x';
            set.listB[1] = u' ';
            set.listB[2] = u'y';
        }
        VxoFileReader reader;
        if (reader.ReadMotions(data, size, &set, u"main") != VXO_OK) {
            break;
        }
        DWORD sum = 0;
        for (DWORD m = 0; m < set.motionCount; ++m) {
            const VxoMotion& motion = set.motions[m];
            for (DWORD c = 0; c < motion.commandsRead; ++c) {
                sum += motion.commands[c].id + static_cast<DWORD>(motion.commands[c].layer);
            }
        }
        (void)sum;
    }
    return 0;
}
