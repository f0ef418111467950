#include "tools/tavoasm/TavoCommands.h"

#include <cstring>
#include <iterator>

namespace tavoasm {

namespace {

// Branch and call commands carry their mode in the value: 1 jumps, 2 calls.
constexpr DWORD kJump = 1;
constexpr DWORD kCall = 2;

// The commands every command table has: flow, calls, waits and threads. The return label of
// a call names the call command itself (".return" right before it).
const SCommandDef kStandardCommands[] = {
    {"skip", 0, 0, "?*"},
    {"ret", 10, 0, ""},
    {"advance", 11, 0, ""},
    {"call_args", 12, 0, "s??*"}, // function label, file, arguments..., return label
    {"jump", 13, 0, "s?"},
    {"if_rv", 14, kJump, "is?"},
    {"call_if_rv", 14, kCall, "is?s"},
    {"if_eq", 15, kJump, "iis?"},
    {"call_if_eq", 15, kCall, "iis?s"},
    {"if_ne", 16, kJump, "iis?"},
    {"call_if_ne", 16, kCall, "iis?s"},
    {"if_lt", 17, kJump, "iis?"},
    {"call_if_lt", 17, kCall, "iis?s"},
    {"if_gt", 18, kJump, "iis?"},
    {"call_if_gt", 18, kCall, "iis?s"},
    {"if_le", 19, kJump, "iis?"},
    {"call_if_le", 19, kCall, "iis?s"},
    {"if_ge", 20, kJump, "iis?"},
    {"call_if_ge", 20, kCall, "iis?s"},
    {"unimplemented", 21, 0, "?*"},
    // key, default label, default file, (value, label, file)..., return label when calling
    {"switch", 22, kJump, "is??*"},
    {"call_switch", 22, kCall, "is???*"},
    {"call", 23, kCall, "ss?"}, // return label, label, file
    // The same branches again at 24-32.
    {"if_rv_b", 24, kJump, "is?"},
    {"call_if_rv_b", 24, kCall, "is?s"},
    {"if_eq_b", 25, kJump, "iis?"},
    {"call_if_eq_b", 25, kCall, "iis?s"},
    {"if_ne_b", 26, kJump, "iis?"},
    {"call_if_ne_b", 26, kCall, "iis?s"},
    {"if_lt_b", 27, kJump, "iis?"},
    {"call_if_lt_b", 27, kCall, "iis?s"},
    {"if_gt_b", 28, kJump, "iis?"},
    {"call_if_gt_b", 28, kCall, "iis?s"},
    {"if_le_b", 29, kJump, "iis?"},
    {"call_if_le_b", 29, kCall, "iis?s"},
    {"if_ge_b", 30, kJump, "iis?"},
    {"call_if_ge_b", 30, kCall, "iis?s"},
    {"unimplemented_b", 31, 0, "?*"},
    {"switch_b", 32, kJump, "is??*"},
    {"call_switch_b", 32, kCall, "is???*"},
    {"nop_int_text", 54, 0, "is"},
    {"wait", 102, 0, "ii"}, // milliseconds, skippable
    {"yield", 103, 0, ""},
    {"nop_param", 344, 0, "?"},
    {"thread_start", 500, 0, "issi"}, // id, file ("" the current script), label, unused
    {"thread_kill", 501, 0, "i"},
    {"thread_kill_all", 502, 0, ""},
    {"thread_wait", 503, 0, "ii"}, // id, end by killing it while skipping
    {"thread_exit", 504, 0, ""},
};

// Variables: the eight operations with a direct operand or one chosen by "rv", bit runs over
// consecutive variables, random numbers. The bit commands count their bit operands in aux,
// so they are written with it: bit_set[aux=2] 1, $flags, 3, 17.
const SCommandDef kMathCommands[] = {
    {"set", 33, 0, "ii"},
    {"add", 34, 0, "ii"},
    {"sub", 35, 0, "ii"},
    {"mul", 36, 0, "ii"},
    {"div", 37, 0, "ii"},
    {"and", 38, 0, "ii"},
    {"or", 39, 0, "ii"},
    {"xor", 40, 0, "ii"},
    {"set_by_rv", 41, 0, "ii*"}, // destination, candidates 1..n-1
    {"add_by_rv", 42, 0, "ii*"},
    {"sub_by_rv", 43, 0, "ii*"},
    {"mul_by_rv", 44, 0, "ii*"},
    {"div_by_rv", 45, 0, "ii*"},
    {"and_by_rv", 46, 0, "ii*"},
    {"or_by_rv", 47, 0, "ii*"},
    {"xor_by_rv", 48, 0, "ii*"},
    {"bit_set", 49, 0, "iii*"},       // size in cells, first variable, bits...
    {"bit_clear", 50, 0, "iii*"},     // the same
    {"bit_test_all", 51, 0, "iiii*"}, // size, result for "rv", first variable, bits...
    {"bit_test_any", 52, 0, "iiii*"}, // the same
    {"random", 53, 0, "i"},           // modulus
};

// Scene objects: an object is named by a type (0 native, 1 bg, 2 bustup, 3 filter,
// 4 environment) and a local id; local id 0 means every object of the type. Motion ids 1-10.
const SCommandDef kObjectCommands[] = {
    // type, id, layer, priority, x, y, width, height, blend, opacity, colour, visible
    {"object_create", 132, 0, "iiiiiiiiiiii"},
    {"object_delete", 133, 0, "ii"},
    {"object_show", 134, 0, "iii"},            // type, id, visible
    {"object_align", 135, 0, "iiii"},          // type, id, horizontal, vertical
    {"object_offset", 136, 0, "iiiii"},        // type, id, relative, x, y
    {"object_position", 137, 0, "iiiii"},      // type, id, relative, x, y
    {"object_scale", 138, 0, "iiiii"},         // type, id, relative, x %, y %
    {"object_rotation", 139, 0, "iiii"},       // type, id, relative, tenths of a degree
    {"object_opacity", 140, 0, "iiii"},        // type, id, mode (0 set, 1 add), value
    {"object_color", 141, 0, "iii"},           // type, id, colour
    {"object_blend", 142, 0, "iii"},           // type, id, blend mode
    {"object_image", 143, 0, "iiiii"},         // type, id, bank, picture (from 1), variant
    {"object_image_variant", 144, 0, "iii"},   // type, id, variant
    {"object_image_load_wait", 145, 0, "iii"}, // type, id, block
    // type, id, motion, ms, relative, x, y, start ease, end ease
    {"object_move", 148, 0, "iiiiiiiii"},
    {"object_fade", 149, 0, "iiiiii"},    // type, id, motion, ms, relative, opacity
    {"object_move_wait", 150, 0, "iiii"}, // type, id, motion, skippable
    // type, id, motion, ms, relative, x %, y %, start ease, end ease
    {"object_zoom", 505, 0, "iiiiiiiii"},
    // type, id, motion, ms, relative, tenths of a degree, start ease, end ease
    {"object_spin", 506, 0, "iiiiiiii"},
};

// The adventure's general commands, dialogs, click wait and movies. The formatted message box
// takes the type mask of its arguments in the value (bit i set: argument i is an integer):
// message_box_format[value=1] 0, "%d and %s", 7, "text".
const SCommandDef kAdvGenericCommands[] = {
    {"scene_param_value", 59, 0, "i"},
    {"wait_click", 104, 0, "i"},    // holding fast forward passes
    {"get_setting", 107, 0, "i"},   // 0 screen effects, 1 confirmation 15; into rv
    {"refresh_scene", 167, 0, "i"}, // unused
    {"save_clear_data", 168, 0, ""},
    {"scene_flag", 169, 0, "i"}, // scene 0..19
    {"return_from_child", 170, 0, ""},
    {"is_child_adventure", 171, 0, ""}, // into rv
    {"end_adventure", 172, 0, ""},
    {"play_movie", 173, 0, "ii"}, // number, skippable
    {"session_value", 174, 0, "i"},
    {"get_session_value", 175, 0, "i"}, // out
    {"open_save_screen", 294, 0, ""},
    {"query_yes_no", 295, 0, "s??"}, // message, first and second button (an integer: default)
    {"message_box", 296, 0, "s"},
    {"message_box_format", 307, 0, "??*"}, // kind 0..4, format, arguments...
    {"global_flag", 318, 0, "i"},
    {"query_confirm", 332, 0, "s??"},
    {"pad_vibration", 338, 0, "iii"}, // type 0..1, speed 0..10, ms
    {"halt_script", 342, 0, ""},
    {"tray_button", 411, 0, "ii"}, // button 0..3, enabled
    {"global_flag_b", 429, 0, "i"},
    {"global_flag3", 433, 0, "i"},
    {"get_global_flag3", 434, 0, "ii"}, // out, bit
    {"save_header_flag", 435, 0, "i"},
    {"allow_dungeon_save", 535, 0, ""},
};

// Save titles and restore points. A restore label names where a restart from the point begins.
const SCommandDef kAdvSaveDataCommands[] = {
    {"save_title", 55, 0, "s"},
    {"push_save_title", 56, 0, ""},
    {"pop_save_title", 57, 0, ""},
    {"clear_save_titles", 58, 0, ""},
    {"restore_point_123", 314, 0, "s"}, // restore label
    {"restore_point_124", 415, 0, "s"}, // not while the dungeon runs
    {"load_restore_point_124", 416, 0, ""},
    {"return_to_restore_point_124", 417, 0, ""},
    {"not_implemented_418", 418, 0, ""},
    {"not_implemented_419", 419, 0, "ss"},
    {"nop_text_420", 420, 0, "s"},
    {"copy_restore_variable", 421, 0, "s"}, // local variable name
    {"restore_point_125", 442, 0, "s"},
    {"return_to_restore_point_125", 443, 0, ""},
};

// The game menu and the common status of the role-playing side.
const SCommandDef kAdvGameMenuCommands[] = {
    {"open_game_menu", 520, 0, ""},
    {"revive_stock", 521, 0, "i"},  // 0..9
    {"unlock_result", 523, 0, "i"}, // 30: the completion check
    {"star_count_a", 525, 0, "i"},  // 0..5
    {"star_count_b", 526, 0, "i"},  // 0..5
    {"open_game_menu_texts", 537, 0, "sssss"},
};

// The party of the role-playing side. Characters are named by their search name; formations
// are 0..5.
const SCommandDef kAdvCharacterCommands[] = {
    {"join_character", 398, 0, "s"},
    {"ignore_character_name", 399, 0, "s"},
    {"heal_party", 402, 0, "i"}, // percent
    {"refill_party_skills", 404, 0, ""},
    {"remove_party_member", 422, 0, "s"},
    {"add_party_member", 423, 0, "s"},
    {"join_character_at_level", 528, 0, "si"},
    {"set_formation_skill", 529, 0, "iss"}, // formation, character, skill
    {"character_level", 530, 0, "si"},
    {"make_weapon", 531, 0, "ssi"}, // character, weapon, use the materials
    {"equip_weapon", 532, 0, "ss"},
    {"clear_formation", 533, 0, "i"},
    {"set_formation_member", 534, 0, "isi"}, // formation, character, position
};

// Text, its format, the message window and the faces beside it. The text command takes
// the text number, the voice id, an optional name("..."), the lines and ruby(...) operands.
const SCommandDef kTextCommands[] = {
    {"text", 1, 0, "text"},
    {"text_b", 60, 0, "text"},
    {"window_open", 61, 0, ""},
    {"window_close", 62, 0, ""},
    {"window_show", 63, 0, "iii"}, // window, show, animate
    {"window_wait", 64, 0, "ii"},  // window, skippable
    {"window_finish", 65, 0, "i"}, // window
    {"tray_enable", 66, 0, "i"},
    {"ruby_add", 67, 0, "iiiisi"}, // line, column, base count, kind, ruby, id
    {"ruby_delete", 68, 0, "i"},   // id (0 all)
    {"font_base", 69, 0, "iii"},   // size, colour, sub colour
    {"font_face", 70, 0, "i"},
    {"font_range", 71, 0, "iiiiii"}, // line, column, count, size, colour, sub colour
    {"text_output", 72, 0, "i"},
    {"text_mode", 73, 0, "i"},
    {"text_ignored2", 74, 0, "ii"},
    {"text_ignored1", 75, 0, "i"},
    {"text_nop", 76, 0, ""},
    {"window_skin", 77, 0, "s"},
    {"window_position", 78, 0, "ii"},
    {"text_newline", 79, 0, ""},
    {"text_break", 80, 0, "ii"}, // window, text number
    {"text_break_b", 81, 0, "ii"},
    {"text_page_break", 82, 0, "ii"},
    {"text_clear", 83, 0, "i"},   // window (0 the thread's page)
    {"text_speaker", 84, 0, "i"}, // speaker index (negative none)
    {"char_effect", 339, 0, "i"},
    {"text_voice", 340, 0, ""}, // the voice id in the value: text_voice[value=100001]
    {"text_display_mode", 345, 0, "i"},
    {"face_picture", 166, 0, "i"},
    {"face_set", 485, 0, "iii"},   // slot, picture kind, picture
    {"face_wait", 486, 0, "ii"},   // slot, ms
    {"face_move", 487, 0, "iiii"}, // slot, x, y, ms
    {"face_wait_move", 488, 0, "i"},
    {"face_scale", 489, 0, "iiii"}, // slot, x %, y %, ms
    {"face_wait_scale", 490, 0, "i"},
    {"face_rotate", 491, 0, "iii"}, // slot, degrees, ms
    {"face_wait_rotate", 492, 0, "i"},
    {"face_fade", 493, 0, "iii"}, // slot, opacity, ms
    {"face_wait_fade", 494, 0, "i"},
    {"face_vibrate", 495, 0, "iiiii"}, // slot, a, b, c, ms
    {"face_wait_vibrate", 496, 0, "i"},
};

bool Fits(char letter, OperandClass operand) {
    switch (letter) {
        case '?':
            return true;
        case 'i':
            return operand == OperandClass::Integer || operand == OperandClass::Variable ||
                   operand == OperandClass::Argument;
        case 's':
            return operand == OperandClass::String || operand == OperandClass::Argument;
        default:
            return false;
    }
}

// Screen effects and transitions of the adventure. Layer types as the scene objects' (0 and 3
// the filter group); durations 0 run endless where the command allows it.
const SCommandDef kSceneEffectCommands[] = {
    {"vibrate", 108, 0, "iiii"},         // ms, speed, x, y
    {"vibrate_ex", 109, 0, "iiiiiiiii"}, // layer, priority, ms, speed, x, y, x %, y %, tenths
    {"vibrate_stop", 110, 0, ""},
    {"flash", 111, 0, "i"}, // colour
    // layer, priority, rise, hold, fall, count, blend, opacity, colour
    {"flash_ex", 112, 0, "iiiiiiiii"},
    {"surprise", 113, 0, "ii"}, // ms, preset
    {"effect_unimplemented_114", 114, 0, ""},
    {"shake", 115, 0, "iiiiii"},       // x, y, period, cycles, extra half, decay
    {"shake_ex", 116, 0, "iiiiiiii"},  // layer, priority, then as shake
    {"shake_stop", 117, 0, "i"},       // half-cycle limit
    {"focus_line", 118, 0, "iiiiiii"}, // ms, preset, x, y, colour, flag A, flag B
    // layer, priority, ms, x, y, spawn ms, lines, life ms, length % min, max, width min, max,
    // opacity, colour, zoom strength, alternate
    {"focus_line_ex", 119, 0, "iiiiiiiiiiiiiiii"},
    {"focus_line_stop", 120, 0, ""},
    {"vxo_effect", 121, 0, "sii"},           // "file[:motion]", loop, wait
    {"vxo_effect_ex", 122, 0, "siiiiiiiii"}, // name, loop, wait, skippable, -, -, x, y, w, h
    {"vxo_effect_stop", 123, 0, ""},
    {"transition", 124, 0, "iiiii"}, // layer, priority, effect, wipe width, ms
    {"transition_wait", 125, 0, ""},
    {"fade_out", 126, 0, "ii"}, // ms, subtract white
    {"fade_unimplemented_127", 127, 0, ""},
    {"fade_out_white", 128, 0, "ii"}, // ms, additive
    {"fade_unimplemented_129", 129, 0, ""},
    {"fade_out_color", 130, 0, "ii"}, // ms, colour
    {"fade_unimplemented_131", 131, 0, ""},
    {"smooth", 269, 0, "iii"},        // layer, priority, ms
    {"smooth_ex", 270, 0, "iiiiii"},  // layer, priority, ms, passes, radius, opacity
    {"smooth_check", 271, 0, "iii"},  // ms, radius, -
    {"smooth_stop", 272, 0, "i"},     // ms
    {"vxo_effect_wait", 507, 0, "i"}, // skippable
};

} // namespace

// The adventure's scene commands: sound, backgrounds, picture animations and bust-ups.
// bustup_show carries its entry count in the value ([value=N]) and voice_play its voice id.
const SCommandDef kAdventureSceneCommands[] = {
    {"bgm_play", 85, 0, "iii"},   // number, fade-in ms, volume
    {"bgm_stop", 86, 0, "ii"},    // number (0: all), fade-out ms
    {"bgm_change", 87, 0, "iii"}, // old number (0: all others), new number, ms
    {"bgm_volume", 88, 0, "iii"}, // number, ms, volume
    {"se_play", 89, 0, "iiii"},   // number, fade-in ms, volume, loop
    {"se_stop", 90, 0, "ii"},     // number, fade-out ms
    {"se_volume", 91, 0, "iii"},  // number, ms, volume
    {"voice_play", 92, 0, ""},    // [value=voice id]
    {"voice_stop", 93, 0, ""},
    {"sound_push", 94, 0, ""},
    {"sound_pop", 95, 0, "ii"}, // ms, flags
    {"sound_stack_clear", 96, 0, ""},
    {"bg_show", 97, 0, "iii"},   // mode, picture (from 1), no-wait
    {"bg_set", 98, 0, "iiiiii"}, // background, layer, priority, picture, CG flag, no-wait
    {"bg_color", 99, 0, "iiii"}, // background (0: all), layer, priority, colour
    {"se_wait", 105, 0, ""},
    {"voice_wait", 106, 0, ""},
    {"object_bustup_mode", 146, 0, "ii"}, // type, id
    // [value=N] fade ms, then N x (flags, bust-up, picture, priority, x, y)
    {"bustup_show", 151, 0, "ii*"},
    {"bustup_clear", 152, 0, "i"},    // fade ms
    {"bustup_align", 153, 0, "ii"},   // horizontal, vertical
    {"bgm_play_once", 287, 0, "iii"}, // number, fade-in ms, volume
    // id, layer, priority, frame name, first, last, frame ms, loop
    {"animation_load", 508, 0, "iiisiiii"},
    {"animation_wait", 509, 0, "ii"},  // id, skippable
    {"animation_delete", 510, 0, "i"}, // id
    {"animation_play", 512, 0, "i"},   // id
    {"animation_stop", 513, 0, "i"},   // id
    {"animation_start", 514, 0, "iiisiiii"},
};

// The battle script's commands. Branches carry the mode in the low half of the value; a flag
// word of 1 in the high half ([value=0x10001]) keeps the file-name operand unused.
const SCommandDef kBattleCommands[] = {
    {"nop", 0, 0, ""},
    {"ret", 10, 0, ""},
    {"jump", 11, 0, "s?"}, // label, file
    {"if_rv", 12, kJump, "is?"},
    {"call_if_rv", 12, kCall, "is?s"},
    {"if_eq", 13, kJump, "iis?"},
    {"call_if_eq", 13, kCall, "iis?s"},
    {"if_ne", 14, kJump, "iis?"},
    {"call_if_ne", 14, kCall, "iis?s"},
    {"if_lt", 15, kJump, "iis?"},
    {"call_if_lt", 15, kCall, "iis?s"},
    {"if_gt", 16, kJump, "iis?"},
    {"call_if_gt", 16, kCall, "iis?s"},
    {"if_le", 17, kJump, "iis?"},
    {"call_if_le", 17, kCall, "iis?s"},
    {"if_ge", 18, kJump, "iis?"},
    {"call_if_ge", 18, kCall, "iis?s"},
    // selector, default label, default file, (value, label, file)..., return label when calling
    {"switch", 19, kJump, "is??*"},
    {"call_switch", 19, kCall, "is???*"},
    {"call", 20, kCall, "ss?"}, // return label, label, file
    {"if_rv_b", 21, kJump, "is?"},
    {"call_if_rv_b", 21, kCall, "is?s"},
    {"if_eq_b", 22, kJump, "iis?"},
    {"call_if_eq_b", 22, kCall, "iis?s"},
    {"if_ne_b", 23, kJump, "iis?"},
    {"call_if_ne_b", 23, kCall, "iis?s"},
    {"if_lt_b", 24, kJump, "iis?"},
    {"call_if_lt_b", 24, kCall, "iis?s"},
    {"if_gt_b", 25, kJump, "iis?"},
    {"call_if_gt_b", 25, kCall, "iis?s"},
    {"if_le_b", 26, kJump, "iis?"},
    {"call_if_le_b", 26, kCall, "iis?s"},
    {"if_ge_b", 27, kJump, "iis?"},
    {"call_if_ge_b", 27, kCall, "iis?s"},
    {"switch_b", 28, kJump, "is??*"},
    {"call_switch_b", 28, kCall, "is???*"},
    {"set", 29, 0, "ii"}, // output, value
    {"add", 30, 0, "ii"},
    {"sub", 31, 0, "ii"},
    {"mul", 32, 0, "ii"},
    {"div", 33, 0, "ii"},
    {"and", 34, 0, "ii"},
    {"or", 35, 0, "ii"},
    {"xor", 36, 0, "ii"},
    {"random", 37, 0, "ii"}, // output, n
    {"select", 38, 0, "i"},
    {"end_select", 39, 0, ""},
    {"case", 40, 0, "i"},
    {"break", 41, 0, ""},
    {"stop", 42, 0, ""},
    // index, default scene, (index, scene name 1, scene name 2)...
    {"set_background", 43, 0, "i??*"},
    {"get_background", 44, 0, "i"},
    // groups of six: file, motion, loop, stop, orientation, value
    {"play_motion", 45, 0, "??*"},
    // groups of twelve: the main motion's six, then the companion's six
    {"play_motion_pair", 46, 0, "??*"},
    {"set_preload_steps", 47, 0, "i"},
    {"get_skill_number", 48, 0, "i"},
    {"play_effect", 49, 0, "ss"},      // file, motion
    {"play_effect_ex", 50, 0, "ssss"}, // file, motion, name, name
    {"play_voice", 51, 0, "i"},
    {"get_hp_percent", 52, 0, "i"},
    {"is_actor", 53, 0, "i"},
    {"set_action_kind", 54, 0, "i"},
    {"test_skill_class", 55, 0, "ii"}, // output, class
};

// The scenario's theater commands: open, close, start a theater script, reset, wait at an
// anchor.
const SCommandDef kTheaterControlCommands[] = {
    {"theater_open", 333, 0, ""},          {"theater_close", 334, 0, ""},
    {"theater_start", 335, 0, "is"},       {"theater_reset", 336, 0, "i"},
    {"theater_wait_anchor", 337, 0, "ii"},
};

// The scene's 3D object, and the hand-overs to battles, the training scene, the select screens,
// the dungeon and the field map.
const SCommandDef kAdvObject3DAndHandOverCommands[] = {
    {"object3d_start", 154, 0, "iisi"}, // type, sub-priority, name, finish loading
    {"object3d_wait_load", 155, 0, ""},
    {"object3d_show", 156, 0, "i"},
    {"object3d_stop", 157, 0, ""},
    {"object3d_cam_position", 158, 0, "iii"},
    {"object3d_cam_lookat", 159, 0, "iii"},
    {"object3d_cam_fov", 160, 0, "i"},
    {"object3d_play_sub_animation", 161, 0, "si"}, // name, looping
    {"object3d_wait_sub_animation", 162, 0, "i"},  // skippable
    {"object3d_reserved1", 163, 0, ""},
    {"object3d_reserved2", 164, 0, ""},
    {"object3d_stop_sub_animation", 165, 0, ""},
    {"battle", 259, 0, "ssiiii"},     // party, background, type, flag, value, flag
    {"battle_ex", 431, 0, "ssiiiii"}, // as battle, then the extra word
    {"training", 518, 0, "i"},        // partner
    {"select_screen", 519, 0, "i"},   // 0 training partner, else heroine
    {"enter_dungeon", 341, 0, "?"},   // label
    {"leave_dungeon", 511, 0, ""},
    {"reenter_dungeon", 515, 0, ""},
    {"enter_field_map", 346, 0, ""},
    {"return_to_field_map", 349, 0, "?"}, // label
};

// The theater script's own table (opcodes 0-9 are parameter records).
const SCommandDef kTheaterCommands[] = {
    {"vxo_create", 10, 0, "isssiii"},
    {"nop", 11, 0, "i"},
    {"vxo_delete", 12, 0, "i"},
    {"vxo_visible", 13, 0, "ii"},
    {"vxo_play", 14, 0, "i"},
    {"vxo_stop", 15, 0, "i"},
    {"vxo_wait", 16, 0, "i"},
    {"vxo_release_textures", 17, 0, "i"},
    {"vxo_wait_message", 18, 0, "i"},
    {"vxo_move", 19, 0, "iiiii"},
    {"vxo_scale", 20, 0, "iiii"},
    {"vxo_rotate", 21, 0, "iiiii"},
    {"vxo_fade", 22, 0, "iii"},
    {"vxo_walk", 23, 0, "iiiiiii"},
    {"vxo_swing", 24, 0, "iiiiiii"},
    {"vxo_swing_stop", 25, 0, "i"},
    {"vxo_random_swing", 26, 0, "iiiii"},
    {"vxo_random_swing_stop", 27, 0, "i"},
    {"vxo_rolling_swap", 28, 0, "iiiii"},
    {"unimplemented29", 29, 0, "iiii"},
    {"unimplemented30", 30, 0, "iiii"},
    {"unimplemented31", 31, 0, "iiii"},
    {"unimplemented32", 32, 0, "iiii"},
    {"camera_preset", 33, 0, "iiiii"},
    {"bg_load", 34, 0, "si"},
    {"bg_wait", 35, 0, ""},
    {"bg_release", 36, 0, ""},
    {"bg_show", 37, 0, "i"},
    {"anchor", 38, 0, "i"},
    {"wait", 39, 0, "i"},
    {"vxo_move_by", 40, 0, "iiiii"},
    {"vxo_scale_by", 41, 0, "iiii"},
    {"vxo_rotate_by", 42, 0, "iiiii"},
    {"vxo_fade_by", 43, 0, "iii"},
    {"vxo_walk_by", 44, 0, "iiiiiii"},
    {"vxo_hide_sub", 45, 0, "i"},
};

// The field map's commands: the map, its events and place switches, the scene's elements and
// the date line. fm_add_event takes place, id, value, heading, label, scenario file (an empty
// file: the running script); fm_add_fallback_event place, heading, label, scenario file.
const SCommandDef kFieldMapCommands[] = {
    {"fm_set_map", 347, 0, "s"},
    {"fm_add_event", 348, 0, "siisss"},
    {"fm_fx_start", 350, 0, "iiisi"}, // buffer, -, -, -, wait
    {"fm_fx_wait", 351, 0, "i"},
    {"fm_camera", 352, 0, "i"},
    {"fm_light", 353, 0, "i"},
    {"fm_fog", 354, 0, "i"},
    {"fm_bloom", 355, 0, "i"},
    {"fm_add_fallback_event", 356, 0, "ssss"},
    {"fm_count_events", 357, 0, "s"},
    {"fm_count_events_by_id", 358, 0, "i"},
    {"fm_clear_events", 361, 0, ""},
    {"fm_remove_events", 362, 0, "s"},
    {"fm_remove_event_id", 363, 0, "i"},
    {"fm_place_shown", 364, 0, "si"},
    {"fm_day_time", 365, 0, "ii"},
    {"fm_place_auto_save", 366, 0, "si"},
    {"fm_date_mode", 425, 0, "i"},
    {"fm_value2", 426, 0, "i"},
    {"fm_date_name", 427, 0, "s"},
    {"fm_values12", 430, 0, "i"},
    {"fm_value3", 441, 0, "i"},
};

// The dungeon's commands: suspend and resume it, turn the party (1 north .. 4 west), the
// party's lowest level into a variable, break and restore a map object.
const SCommandDef kDungeonCommands[] = {
    {"dungeon_suspend", 516, 0, ""},
    {"dungeon_resume", 517, 0, ""},
    {"dungeon_turn", 522, 0, "i"},
    {"dungeon_min_party_level", 524, 0, "i"}, // $variable
    {"dungeon_break_object", 527, 0, "i"},
    {"dungeon_restore_object", 536, 0, "i"},
};

// The choices carry their count in the value: choice[value=2] "yes", "no" and
// choice_usage[value=2] "yes", 0, "no", 2 (usage 0 shown, 1 shown but not pickable, 2 left out).
const SCommandDef kChoiceCommands[] = {
    {"choice", 100, 0, "s*"},
    {"choice_usage", 101, 0, "?*"},
};

const std::vector<SCommandGroup>& GetCommandGroups(ECommandSet set) {
    static const std::vector<SCommandGroup> battleGroups = {
        {kBattleCommands, std::size(kBattleCommands)},
    };
    if (set == ECommandSet::Battle) {
        return battleGroups;
    }
    static const std::vector<SCommandGroup> theaterGroups = {
        {kTheaterCommands, std::size(kTheaterCommands)},
    };
    if (set == ECommandSet::Theater) {
        return theaterGroups;
    }
    static const std::vector<SCommandGroup> groups = {
        {kStandardCommands, sizeof(kStandardCommands) / sizeof(kStandardCommands[0])},
        {kMathCommands, sizeof(kMathCommands) / sizeof(kMathCommands[0])},
        {kObjectCommands, sizeof(kObjectCommands) / sizeof(kObjectCommands[0])},
        {kAdvGenericCommands, sizeof(kAdvGenericCommands) / sizeof(kAdvGenericCommands[0])},
        {kAdvSaveDataCommands, sizeof(kAdvSaveDataCommands) / sizeof(kAdvSaveDataCommands[0])},
        {kAdvGameMenuCommands, sizeof(kAdvGameMenuCommands) / sizeof(kAdvGameMenuCommands[0])},
        {kAdvCharacterCommands, sizeof(kAdvCharacterCommands) / sizeof(kAdvCharacterCommands[0])},
        {kAdventureSceneCommands, std::size(kAdventureSceneCommands)},
        {kSceneEffectCommands, sizeof(kSceneEffectCommands) / sizeof(kSceneEffectCommands[0])},
        {kTextCommands, sizeof(kTextCommands) / sizeof(kTextCommands[0])},
        {kTheaterControlCommands, std::size(kTheaterControlCommands)},
        {kAdvObject3DAndHandOverCommands, std::size(kAdvObject3DAndHandOverCommands)},
        {kChoiceCommands, std::size(kChoiceCommands)},
        {kFieldMapCommands, std::size(kFieldMapCommands)},
        {kDungeonCommands, std::size(kDungeonCommands)},
    };
    return groups;
}

const SCommandDef* FindCommand(std::string_view mnemonic, ECommandSet set) {
    for (const SCommandGroup& group : GetCommandGroups(set)) {
        for (size_t i = 0; i < group.count; ++i) {
            if (mnemonic == group.commands[i].mnemonic) {
                return &group.commands[i];
            }
        }
    }
    return nullptr;
}

const SCommandDef* FindCommandById(WORD id, DWORD value, ECommandSet set) {
    const SCommandDef* byId = nullptr;
    for (const SCommandGroup& group : GetCommandGroups(set)) {
        for (size_t i = 0; i < group.count; ++i) {
            const SCommandDef& def = group.commands[i];
            if (def.id != id) {
                continue;
            }
            if (def.value == value) {
                return &def;
            }
            if (byId == nullptr) {
                byId = &def;
            }
        }
    }
    return byId;
}

bool OperandsFit(const SCommandDef& def, const std::vector<OperandClass>& operands) {
    const char* shape = def.operands;
    const size_t length = std::strlen(shape);
    const bool repeats = length >= 2 && shape[length - 1] == '*';
    const size_t fixed = repeats ? length - 2 : length;
    if (operands.size() < fixed || (!repeats && operands.size() != fixed)) {
        return false;
    }
    for (size_t i = 0; i < operands.size(); ++i) {
        const char letter = i < fixed ? shape[i] : shape[length - 2];
        if (!Fits(letter, operands[i])) {
            return false;
        }
    }
    return true;
}

} // namespace tavoasm
