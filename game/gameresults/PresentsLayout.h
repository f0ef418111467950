// Where the presents screen's stars, buttons and panel lie: on the screen and in its pictures.
#pragma once

#include "game/gamemenu/status/SZPart.h"

constexpr DWORD PRESENTS_PAGES = 4;
constexpr DWORD PRESENTS_SLOTS = 8;
constexpr DWORD PRESENTS_BUTTONS = 6;

// Page p's slot s is entry (p - 1) x 8 + s: the star's place on the screen and its piece in the
// page's mosaic picture.
inline constexpr SSZPart kPresentsSlots[PRESENTS_PAGES * PRESENTS_SLOTS] = {
    {18, 18, 0, 0, 240, 264},       {265, 18, 240, 0, 160, 162},    {433, 18, 400, 0, 355, 167},
    {521, 193, 752, 0, 264, 400},   {321, 402, 0, 264, 192, 192},   {18, 288, 192, 264, 295, 305},
    {201, 186, 487, 168, 225, 208}, {433, 145, 488, 376, 225, 248}, {18, 18, 0, 0, 336, 240},
    {18, 257, 335, 0, 193, 304},    {113, 353, 527, 0, 241, 241},   {225, 177, 768, 0, 256, 256},
    {370, 145, 0, 240, 256, 256},   {416, 33, 256, 304, 368, 256},  {641, 242, 624, 240, 144, 223},
    {385, 467, 624, 464, 400, 132}, {18, 18, 0, 0, 96, 490},        {122, 18, 96, 0, 383, 160},
    {513, 18, 96, 464, 272, 266},   {513, 290, 96, 160, 273, 304},  {18, 514, 480, 0, 489, 80},
    {121, 393, 369, 160, 111, 112}, {161, 210, 721, 80, 239, 257},  {337, 90, 480, 80, 240, 288},
    {32, 24, 257, 384, 224, 137},   {255, 66, 257, 0, 194, 192},    {445, 66, 257, 192, 191, 192},
    {635, 1, 449, 0, 159, 352},     {336, 353, 0, 520, 465, 225},   {336, 258, 0, 0, 257, 256},
    {113, 344, 608, 0, 230, 256},   {0, 160, 0, 256, 257, 260},
};

// Previous page, next page, pages 1 to 4: the pieces of the picture "image" and the buttons.
inline constexpr SSZPart kPresentsButtons[PRESENTS_BUTTONS] = {
    {10, 275, 0, 300, 50, 70},  {740, 275, 75, 300, 50, 70}, {20, 20, 0, 225, 60, 60},
    {100, 20, 75, 225, 60, 60}, {180, 20, 150, 225, 60, 60}, {260, 20, 225, 225, 60, 60},
};

inline constexpr SSZPart kPresentsPanel{0, 0, 0, 0, 222, 128};
