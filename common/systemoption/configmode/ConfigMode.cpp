#include "common/systemoption/configmode/ConfigMode.h"

DWORD RoundUpToPowerOfTwo(DWORD n) {
    DWORD side = 1;
    for (int i = 0; i < 32; ++i, side <<= 1) {
        if (side >= n) {
            return side;
        }
    }
    return 0xFFFFFFFF;
}
