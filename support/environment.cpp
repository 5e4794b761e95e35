/*
 * Holds the table of environment variables the program knows and reads them as presence, text,
 * path, on/off, integer or decimal number. Every read here goes through environment(), which looks
 * the name up in the table and asks std::getenv only for a listed one, so a new variable needs its
 * row before these functions can see it. All readers but the presence test build on envText(),
 * where an empty value counts as unset. Nothing is cached, and the default texts in the table are
 * never applied: a caller brings its own fallback for a reader that reports nothing.
 */
#include "support/environment.h"

#include <cstdlib>
#include <cstring>

namespace support {
namespace {

// In name order; docs/ENVIRONMENT.md repeats it (a test compares the two).
constexpr Switch kSwitches[] = {
    {"PRISM_CACHE_QUICK_CHECK", "flag", "off",
     "Dawn's blob cache checks its file's integrity when it opens it (a damaged file is made anew)."},
    {"PRISM_CREATE_LOG", "flag", "off",
     "Logs each WebGPU object creation that takes 0.5 ms or more, with its time and thread."},
    {"PRISM_DAWN_VALIDATION", "0/1", "0", "Any value but 0 keeps Dawn's validation on; otherwise the device skips it."},
    {"PRISM_DITHER_4X4", "0/1", "1",
     "0 (any value starting with 0): dithered quantisation uses the 2x2 matrix instead of the 4x4 one."},
    {"PRISM_DRAW_LOG", "path", "unset",
     "Writes a line per GX draw, with its TEV stages, into this file (emptied at start)."},
    {"PRISM_DRAW_LOG_FRAMES", "text", "all", "\"first,last\": the frames PRISM_DRAW_LOG covers."},
    {"PRISM_DRAW_SKIP", "text", "unset",
     "Draw numbers and ranges (\"3,10-12\") of each frame that are not drawn (test)."},
    {"PRISM_DRAW_SKIP_MATCH", "text", "unset",
     "Alternatives split by a vertical bar, each of terms joined by &: draws whose log line holds every term of one "
     "alternative are not drawn (test)."},
    {"PRISM_EARLY_Z_LOG", "flag", "off",
     "Logs, at most every 300 frames, how many alpha-tested draws were split into a depth prepass and a colour "
     "draw."},
    {"PRISM_EARLY_Z_MERGE", "text", "the accuracy flags",
     "0 or a: a split draw's colour draw never merges with the next draw; other values: always; unset: by accuracy "
     "flag 0x80."},
    {"PRISM_EARLY_Z_SPLIT", "text", "the accuracy flags",
     "0 or a: alpha-tested draws are never split into a depth prepass and a colour draw; other values: always; unset: "
     "by accuracy flag 0x10."},
    {"PRISM_EFB_BLEND6_TIMING", "flag", "off",
     "Creates the device with timestamp queries; nothing times the EFB blend passes yet (deferred 6-bit blending is "
     "not built)."},
    {"PRISM_ENH_GPU_TIMING", "flag", "off",
     "Creates the device with timestamp queries, for timing the enhanced renderer."},
    {"PRISM_ENH_NODIRTY", "flag", "off",
     "A changed enhanced shader variant no longer marks the pipeline for a rebuild."},
    {"PRISM_ENH_TEVKEY", "flag", "off",
     "Soft-shadow TEV stages compare the plain depth value, not the key picked from the stage before."},
    {"PRISM_FIFO_DELAY_US", "number", "0",
     "Microseconds the FIFO processor thread waits before each batch of GX commands (test)."},
    {"PRISM_FIFO_DUMP", "path", "unset",
     "Writes every byte the FIFO processor reads, in stream order, into this file (emptied at start)."},
    {"PRISM_FIFO_ERROR_LIMIT", "number", "300", "Malformed GX commands within 10 s that end the program (1 to 4096)."},
    {"PRISM_FIFO_INLINE", "0/1", "0",
     "1 processes GX commands on the thread that writes them instead of the FIFO processor thread."},
    {"PRISM_GPU_PROFILE", "number", "unset",
     "Logs the GPU time of each render pass every this many seconds (a value not above 0: 5)."},
    {"PRISM_GX_AUDIT", "flag", "off", "Logs the GX settings of each pipeline rebuild (\"[gx-audit]\" lines)."},
    {"PRISM_GX_SEQ", "0/1", "1",
     "0 replays GX draws through their callbacks instead of the path that skips bindings already in place."},
    {"PRISM_LATE_SUBMIT", "flag", "off",
     "Submits the frame's commands once with the presentation's, after the swap chain texture is acquired."},
    {"PRISM_NO_CLIP_DISTANCES", "flag", "off", "Neither asks the device for clip distances nor uses them in shaders."},
    {"PRISM_NO_DEVICE_SYNC", "flag", "off", "Leaves Dawn's implicit device synchronization off."},
    {"PRISM_PIXEL_SNAP", "0/1", "1",
     "0 (any value starting with 0): triangle positions are not snapped to the 1/12-pixel grid."},
    {"PRISM_SHADER_DUMP", "path", "unset", "Writes each generated shader module into this folder."},
    {"PRISM_TEST_ACQUIRE_STALL", "text", "unset",
     "\"frame[,seconds]\": sleeps that long (default 40) before acquiring that frame's swap chain texture (test)."},
    {"PRISM_TEST_STUCK_PIPELINE", "text", "unset",
     "\"N[,S]\": the N-th pipeline build of the run is held S seconds (default 120) (test)."},
    {"PRISM_TEV_DIV2_TRUNC", "0/1", "1",
     "0 (any value starting with 0): the integer TEV's divide-by-2 scale rounds like the other scales instead of "
     "truncating."},
    {"PRISM_TEX_LOG", "flag", "off", "Logs each texture created, with its label and size."},
    {"QV_2D_LOG", "path", "unset", "Interpolation: writes the 2-D picture log into this file."},
    {"QV_ACCT_BLINK", "0/1", "1", "0 stops the result screen's model from blinking."},
    {"QV_ACCT_EYEFRAME", "number", "unset", "The eye frame the result screen's model starts with."},
    {"QV_ACCURACY", "number", "the settings'",
     "Replaces the GX accuracy option bits made from the settings (C-style number)."},
    {"QV_ACCURACY_AB", "number", "0",
     "Seconds per phase of an A/B test that switches the accuracy options off and on (0: none)."},
    {"QV_AI_QUEUE_BOUND", "0/1", "0", "1 bounds the audio device queue to its target instead of letting it grow."},
    {"QV_ALARM_LOG", "flag", "off", "Logs the guest's OS alarms as they are set and fire."},
    {"QV_ALLOW_CPU_GPU", "0/1", "0", "1 lets the graphics platform use a CPU (software) adapter."},
    {"QV_ARRAY_LOG", "path", "unset",
     "Interpolation: writes how each tape's vertex-array copies pair with the previous tape's into this file."},
    {"QV_AUDIO", "0/1", "1", "0 opens no audio device: the game runs with its sound mixed but not played."},
    {"QV_AUDIO_EXTRA_BLOCKS", "number", "the pacing's own",
     "Fixed number of extra audio blocks kept queued (-1: the pacing decides)."},
    {"QV_AUDIO_FX", "0/1", "1", "0 switches the DSP's effect lines (reverb, chorus) off."},
    {"QV_AUDIO_KIND_LOG", "flag", "off", "Logs each voice type the DSP program meets, once."},
    {"QV_AUDIO_LOG", "0/1", "0", "Any value but 0 logs the audio interface's activity."},
    {"QV_AUDIO_SWITCH", "text", "unset",
     "\"N:M\": at the N-th output-mode call, switch the sound output to mode M (test)."},
    {"QV_AUDIO_WAV", "path", "unset", "Records what reaches the audio device into this WAV file."},
    {"QV_AUDIO_WAV_RAW", "path", "unset", "Records the DSP's mix before resampling into this WAV file."},
    {"QV_BACKEND", "text", "the platform's choice", "The graphics backend by name."},
    {"QV_BACKGROUND", "flag", "off", "No message boxes and no recovery question (unattended runs)."},
    {"QV_CACHE_DIR", "path", "the data folder", "Folder of the shader and pipeline caches."},
    {"QV_CAMPAIGN_DIR", "path", "unset", "Marks a recorded campaign run: a paused game also pauses its audio."},
    {"QV_CARD_DIR", "path", "the data folder", "Folder of the memory cards."},
    {"QV_CARD_SELFTEST", "flag", "off", "Runs the memory-card self-test when the cards start."},
    {"QV_CHARACTER", "text", "ollo", "The character pack played (its folder name); crash reports name it."},
    {"QV_CONSOLE", "0/1", "unset", "0 asks for no console window (no effect on this system)."},
    {"QV_CONTROLS_CAPTURE", "text", "unset",
     "\"device:action:slot\" (device pad or key, slot 1 or 2): the controls window waits for an input for that binding "
     "at start, without a time-out (test)."},
    {"QV_CONTROLS_TAB", "text", "unset",
     "The controls window's tab opened at start (Controller, Ports, Bindings, Analog, DSU, Online)."},
    {"QV_COOP", "0/1", "0", "Any value but 0 (or empty) asks for the game's 2-player mode."},
    {"QV_COOP_BISECT", "number", "0",
     "Hexadecimal mask: each set bit turns one part of the co-op improvements off (test)."},
    {"QV_COOP_DIFF", "text", "unset",
     "\"address,length\" in hexadecimal: every 300th co-op step logs the words of that range that changed."},
    {"QV_COOP_DUMP", "0/1", "0",
     "Any value but 0: every 300th co-op step logs the players and the ghosts co-op tracks."},
    {"QV_COOP_FIXES", "0/1", "0",
     "Any value but 0 (or empty) asks for the co-op improvements (views, HUD, events, revive, suction)."},
    {"QV_COOP_GHOST_HP0", "0/1", "0", "Any value but 0: the QV_COOP_GHOST_TEST ghost gets 0 health."},
    {"QV_COOP_GHOST_TARGET", "text", "2",
     "1: the QV_COOP_GHOST_TEST ghost is placed in front of player 1, otherwise player 2."},
    {"QV_COOP_GHOST_TEST", "text", "unset",
     "\"first,last\": guest frames in which a tracked ghost is placed in front of a player (test)."},
    {"QV_COOP_LOCAL_VIEW", "text", "unset", "1 or 2: both co-op views show that player's view."},
    {"QV_COOP_MSGLOG", "0/1", "0", "Any value but 0 logs the ghost messages co-op sees."},
    {"QV_COOP_PATCHES", "number", "FF",
     "Hexadecimal mask of the co-op patch switches 40 to 47 the set-up turns on (bit n: switch 40 + n)."},
    {"QV_COOP_SETHP", "text", "unset",
     "\"frame:player:health,...\": at those guest frames the player gets that health (test)."},
    {"QV_COPY_LOG", "flag", "off",
     "Logs each texture copy, every texture initialised over a copy's destination and, every 300 game frames, the "
     "counters of EFB copies to RAM."},
    {"QV_CPU_LOG", "number", "0", "Seconds between reports of which cores the threads ran on (0: none)."},
    {"QV_CPU_QOS", "0/1", "1", "0 turns the thread priority and core policy off."},
    {"QV_CPU_SETS", "text", "performance", "Cores of the time-critical threads: any, efficiency or performance."},
    {"QV_CRASH_AT", "number", "unset",
     "Seconds (a decimal number) after start at which a crash test ends the process (test)."},
    {"QV_CRASH_AUTO", "text", "unset",
     "send: after a crash the saved reports are sent without asking, behind the start (which does not wait)."},
    {"QV_CRASH_DESC", "text", "empty", "The description sent with such reports."},
    {"QV_CRASH_ENDPOINT", "text", "the crash inbox's",
     "Address crash reports are posted to instead of the crash inbox (https, or http to localhost; logged when set)."},
    {"QV_CRASH_KIND", "text", "unset", "overflow: the crash test overflows the stack; anything else: it aborts."},
    {"QV_CRT", "text", "unset",
     "\"preset[,scan lines[,signal]]\": switches the CRT filter on at start with that tube preset (0-3), scan-line "
     "mode (0-2) and signal (0-3), each clamped."},
    {"QV_CRT_CYCLE", "text", "unset",
     "\"period[,offset]\" in seconds: the CRT signal steps through RGB, S-Video, composite and RF every period "
     "once the offset has passed, with a \"[crt] signal\" line at each step (test)."},
    {"QV_CRT_FIELD", "number", "the clock",
     "Holds the CRT filter's field number (interlace, dot crawl, noise) at this value (test)."},
    {"QV_DEV_VIEWER", "text", "unset",
     "\"path#model\", a vertical bar and an animation after it: opens the model viewer at start; once the disc "
     "catalogue is complete it chooses the first model of that disc file whose name holds model, with that animation "
     "(\"-\": none), hands it to the viewer's load request and logs the choice (nothing loads it yet)."},
    {"QV_DEV_VIEWER_BG", "number", "303440",
     "The viewer's backdrop, hexadecimal RRGGBB (0x accepted; nothing draws it yet)."},
    {"QV_DEV_VIEWER_CAM", "text", "0.6,0.25,1",
     "\"yaw,pitch,zoom\": the viewer's start camera, each number that reads replacing its default; set, the camera "
     "does not spin."},
    {"QV_DEV_VIEWER_FURNANIM", "flag", "off", "The viewer's map loads play the furniture's action animations."},
    {"QV_DEV_VIEWER_GHOSTFX", "text", "1",
     "A decimal integer: 0, or a text that is no number, draws the viewer's ghosts plain, at start and each time an "
     "archive is chosen."},
    {"QV_DEV_VIEWER_MAP", "text", "unset",
     "\"map:room\", or a map alone: opens the model viewer at start for that map or room (map loading is not built "
     "yet)."},
    {"QV_DEV_VIEWER_NOFIT", "flag", "off", "No automatic picture fit after the viewer loads one model."},
    {"QV_DEV_VIEWER_NOTEX", "flag", "off", "The viewer draws its models without textures."},
    {"QV_DEV_VIEWER_SWEEP", "flag", "off",
     "Opens the model viewer at start (for the model sweep, which is not built yet)."},
    {"QV_DEV_VIEWER_TOGGLE", "flag", "off",
     "Keeps the model viewer closed at start even with QV_DEV_VIEWER, QV_DEV_VIEWER_MAP or QV_DEV_VIEWER_SWEEP set "
     "(the game-frame toggles are not built yet)."},
    {"QV_DL_TRACE", "path", "unset",
     "Writes each display-list call with its callers into this file, a line per frame."},
    {"QV_DL_TRACE_FRAMES", "text", "all", "\"first,last\": the frame-end counts QV_DL_TRACE covers."},
    {"QV_DSP_OVERLOAD_CHECK", "0/1", "0", "1 lets the game's DSP overload check stop voices (0 only logs it)."},
    {"QV_DSU_LOG", "0/1", "0",
     "Any value but 0 logs the DSU client's traffic: every dropped datagram, button changes, packet rates, mappings."},
    {"QV_DUMP_EXIT", "number", "0",
     "Non-zero ends the process 10 frames after the last frame of the QV_FRAME_DUMP or QV_SHOT range."},
    {"QV_DVD_SPEED", "number", "10", "Disc drive speed; a read takes 1/speed of the modelled drive time."},
    {"QV_EFB_RAM", "number", "the efb_copy_to_ram setting",
     "0 keeps EFB copies to guest RAM off, any other number on, whatever the setting says."},
    {"QV_EFB_READBACK_ALL", "number", "0",
     "Non-zero reads every EFB copy to RAM back into guest memory, not only those the CPU reads."},
    {"QV_ENHANCED", "0/1", "the setting", "Overrides the enhanced lighting setting: 0 off, any other value on."},
    {"QV_FIFO_CORRUPT", "text", "unset",
     "\"frame[:kind],...\": at those game frames, writes malformed GX data (xf, draw, junk or byte) into the FIFO "
     "(test)."},
    {"QV_FPS_LOG", "flag", "off", "Logs the frames drawn per second every 2 s (\"[fps]\" lines)."},
    {"QV_FRAME_DUMP", "text", "unset",
     "\"folder,first,last[,step]\": the game frames of the range written as folder/f%05u.ppm (the folder must "
     "exist)."},
    {"QV_FRAME_TAG", "flag", "off",
     "Draws the last present's count, game frame and blend as a bit strip in the picture's top-left corner (test)."},
    {"QV_FREEZE_AT", "number", "0", "Game frame at which the game loop holds (0: never)."},
    {"QV_GAMESCOPE", "text", "detected",
     "1: the program runs under the Gamescope compositor; any other value: it does not (unset: told from Gamescope's "
     "display and desktop names)."},
    {"QV_GAMESCOPE_VSYNC", "0/1", "1", "0 keeps the VSync setting under Gamescope instead of forcing VSync on."},
    {"QV_GROUP_LOG", "path", "unset",
     "Interpolation: writes the instance groups' votes (G and E lines) into this file, the pivot and exclusion counts "
     "into the same name with .x appended."},
    {"QV_GROUP_TAPE", "number", "unset",
     "Interpolation: prints the instance pass's judgement of every member of this tape ([group] lines)."},
    {"QV_GX_AUDIT", "0/1", "0", "1 logs each distinct line of the GX audit (unusual GX settings the game makes) once."},
    {"QV_HANG_DUMP", "number", "0",
     "Seconds of main-loop stall after which the hang watchdog writes every thread's stack, three times a second apart "
     "(0: never)."},
    {"QV_HEAP_LOG", "text", "unset",
     "A value starting with 1 logs every game heap allocation and free ([heap] lines); failed allocations are always "
     "logged."},
    {"QV_HOLD_FPS", "text", "automatic",
     "Frames per second of the shader-preparation screen; a value starting with o (off): every 8 ms; 0 or less: no "
     "pacing."},
    {"QV_HUD_TRACE", "text", "unset",
     "\"first,last,step\": logs held 2D draws, viewports and scissors of those game frames ([hud] lines)."},
    {"QV_IND_EXP", "number", "0", "Added to the scale exponent of every indirect texture matrix the game sets (test)."},
    {"QV_IND_LOG", "0/1", "0",
     "1 logs, each game frame that differs from the one before, the draws that use indirect texturing."},
    {"QV_IND_OFF", "0/1", "0", "1 sends no indirect texturing: every TEV stage is sent as direct (test)."},
    {"QV_IND_PATTERN", "0/1", "0", "1 overwrites the image an indirect warp reads with a stripe pattern (test)."},
    {"QV_INPUT_CLOCK", "text", "time", "\"frames\" times the --input script in game frames instead of milliseconds."},
    {"QV_INTERP_2D_LAYOUT", "text", "on",
     "0 (any value starting with 0): the 2-D layout switch of the interpolated 2-D pictures."},
    {"QV_INTERP_ARRAYS", "text", "on",
     "0 (any value starting with 0): tapes read the vertex arrays from guest memory instead of their copies."},
    {"QV_INTERP_DRAWS", "text", "unset",
     "\"N\" or \"N,M\": logs the draws of game frames N to M while they are captured ([draws] lines)."},
    {"QV_INTERP_JUDDER", "path", "unset",
     "Interpolation: writes the present-phase and tape trace (H, P, R, T lines) into this file."},
    {"QV_INTERP_NOBLEND", "number", "0",
     "Interpolation: bit k (record kind 0 to 6) shows records of that kind through the blended camera without blending "
     "them; bit 7 keeps extra lights as captured."},
    {"QV_INTERP_PACING", "text", "unset", "old: presents pick their blend by the older time rule."},
    {"QV_INTERP_POISON", "text", "unset",
     "job,offset,count (hexadecimal): the test mode fills that MEM1 range with A5 while it replays the named dump job, "
     "to prove a replay reads no guest data."},
    {"QV_INTERP_TEST", "number", "unset",
     "Interpolation test mode: the game waits after each tape for frame dumps; the number of in-between pictures "
     "(below 2: 1)."},
    {"QV_INTERP_TRACE", "flag", "off",
     "Logs interpolation traces: camera cuts and main-view changes of the pairing, presents and replays."},
    {"QV_IRQ_STALL", "flag", "off", "Starts a watchdog that reports interrupts left waiting."},
    {"QV_JAI_CHECK", "flag", "off", "Checks the sound-effect lists once for a loop before the game walks them."},
    {"QV_JUDDER_EVERY", "number", "3 (1 in test mode)", "Judder measurement of every N-th present (0 reads as 1)."},
    {"QV_JUDDER_LOG", "path", "unset",
     "Interpolation: writes the judder and jerk lines and the tapes' position-slot copies into this file."},
    {"QV_JUDDER_MATRICES", "flag", "off",
     "Judder measurement: adds the two frames' matrices under each line of an explained draw."},
    {"QV_JUDDER_PX", "number", "1.5", "Judder threshold in pixels."},
    {"QV_JUKEBOX", "text", "unset", "\"sequence@frame\": the jukebox starts that sequence at that game frame (test)."},
    {"QV_JUKEBOX_SWEEP", "text", "unset",
     "\"first,period[,a-b or a+b+...]\": the jukebox plays the sequences in turn from that game frame, one per period "
     "(test)."},
    {"QV_JUKEBOX_UI", "text", "unset",
     "\"value@frame,...\": presses the jukebox page's buttons (a sequence, or stop) at those game frames (test)."},
    {"QV_KEEP_BUILD", "flag", "off", "Keeps the game module's build folder after the build."},
    {"QV_KEEP_WARM_CAP", "number", "0.9",
     "Share of the target period below which GPU keep-warm keeps a frame's GPU time."},
    {"QV_LIGHT_ARC", "flag", "off", "The blended shadow camera keeps the translation of its rotation-aware blend."},
    {"QV_LIGHT_TRACE", "flag", "off", "Logs each light load once per caller and light."},
    {"QV_LLVM_DIR", "path", "searched", "An LLVM bin folder for the game module build."},
    {"QV_LOBBY_AUTO", "text", "unset",
     "host or join: the multiplayer page opens a lobby by itself; the host starts 3 s after a partner is there "
     "(test)."},
    {"QV_LOBBY_NOSTART", "flag", "off", "With QV_LOBBY_AUTO=host the host never starts by itself."},
    {"QV_LOG_TIME", "flag", "off", "Prefixes log lines on standard output with milliseconds since the first."},
    {"QV_MAXIMIZE", "flag", "off", "Maximizes the window at start."},
    {"QV_MEM_LOG", "number", "60", "Seconds between memory reports (\"[mem]\" lines); 0 or less: none."},
    {"QV_MEM_TRACK", "text", "unset",
     "1: records every C++ allocation (operator new) with its call site; 2: every block of the process's heap (malloc "
     "and its kin); the memory report lists the call sites that grew."},
    {"QV_MENU", "text", "unset", "Opens the menu at start on this top tab."},
    {"QV_MENU_CLICK", "text", "unset",
     "\"frame:label;...\": opens tabs (open=Top/Sub), presses the menu's labelled widgets and closes it (close) at "
     "game frames (test)."},
    {"QV_MENU_CLICK_LOG", "flag", "off", "Logs every widget the click script sees while a step waits."},
    {"QV_MENU_ID_CHECK", "text", "unset",
     "Sweeps every menu page for ImGui ID conflicts; exit quits after the sweep, selftest adds one conflict (not 0: "
     "on)."},
    {"QV_MENU_SIZE_TEST", "flag", "off",
     "Clicks and drags the menu-size slider by script and logs what it does (test)."},
    {"QV_MENU_TAB", "text", "unset", "Opens the menu at start on Enhancements and keeps this sub-tab selected."},
    {"QV_MIRROR", "0/1", "unset",
     "Any value but 0 asks for the mirror world (co-op swaps the halves of its split view)."},
    {"QV_MTX_DUMP", "text", "unset",
     "lo,hi (hexadecimal): logs the world placements of matrices whose source address lies in [lo, hi) as they are "
     "blended ([mtx] lines)."},
    {"QV_NO_VBLANK", "flag", "off",
     "Never starts the vertical-blank thread: frames of divided refresh periods run on the timer grid."},
    {"QV_OBJ_TABLE_LOG", "flag", "off", "Logs each collection of the guest texture and palette object tables."},
    {"QV_OFFSCREEN", "flag", "off", "Places the window off the screen."},
    {"QV_ONLINE", "text", "the setting",
     "host or join: the online mode in place of the saved one; any other value: off."},
    {"QV_ONLINE_ADDR", "text", "the setting",
     "The direct-connection address (this PC's when hosting, the host's when joining)."},
    {"QV_ONLINE_CODE", "text", "the setting", "The invite code to join."},
    {"QV_ONLINE_ICE", "text", "the setting", "The STUN/TURN server list."},
    {"QV_ONLINE_LOBBY", "text", "the setting", "The lobby name (line breaks removed, at most 24 characters)."},
    {"QV_ONLINE_NAME", "text", "the setting", "The player name (its first 15 characters)."},
    {"QV_ONLINE_NET", "text", "the setting", "internet (matchmaking server) or steam; any other value: direct UDP."},
    {"QV_ONLINE_NOEVENTS", "flag", "off",
     "Online play without event synchronisation: each PC fires its triggers as its game decides."},
    {"QV_ONLINE_PASSWORD", "text", "the setting", "The online password (in the clear: for tests)."},
    {"QV_ONLINE_PORT", "number", "the setting", "The direct-connection UDP port."},
    {"QV_ONLINE_PUBLIC", "text", "the setting", "Exactly 1: the lobby is listed; any other value: not listed."},
    {"QV_ONLINE_SERVER", "text", "the setting", "The matchmaking server URL."},
    {"QV_ONLINE_TRACE", "flag", "off",
     "Every 15th co-op step of an online session logs both players and the partner's reported position."},
    {"QV_OWNCAM_INSTANCES", "number", "1",
     "1: skewed instances drawn with their own camera are blended component by component."},
    {"QV_OWNCAM_PIVOT", "flag", "off",
     "Interpolation: with the screw blend on, own-camera matrices are still blended about their draw's anchor."},
    {"QV_PACING_DIVISOR", "number", "1",
     "Least number of vertical blanks per frame under VSync (below 2: 1; at most 4)."},
    {"QV_PACING_FLOOR_RELEASE", "0/1", "1",
     "0 keeps the adaptive frame-rate floor's 10 s hold even when frame costs show the target can be met again."},
    {"QV_PACING_GRACE", "number", "1",
     "0 turns off the second of grace after a hitch or a raise of the adaptive frame-rate floor."},
    {"QV_PACING_LOG", "path", "unset",
     "Writes each frame's pacing times (F lines) and a summary a second (S lines) into this file."},
    {"QV_PACING_STALL", "text", "unset",
     "\"start,ms,window\": from start seconds after program start and for window seconds, each present first waits ms "
     "(test)."},
    {"QV_PAD_LOG", "0/1", "0", "Any value but 0 logs each change of the pads the game reads."},
    {"QV_PEEK", "text", "unset", "Guest addresses the watchdog prints every 3 s (with QV_WATCHDOG)."},
    {"QV_PERF_LOG", "number", "60",
     "Seconds between \"[perf]\" summary lines of presented rate and frame costs (0 or less: none)."},
    {"QV_PHASE_LOCK", "0/1", "1",
     "0 (any value starting with 0) turns the phase lock of the interpolation's present clock off."},
    {"QV_PIPELINE_BOOST", "0/1", "1",
     "0: the pipeline workers get no extra threads while the game is held for shaders."},
    {"QV_PIPELINE_EXPORT", "path", "unset",
     "At game start, writes the known pipeline configurations into this precache list."},
    {"QV_PIPELINE_EXPORT_EXIT", "flag", "off",
     "With QV_PIPELINE_EXPORT: the program ends (exit code 0) right after the export."},
    {"QV_PIPELINE_LIST", "path", "pipelines.bin beside the program",
     "The precache list of pipeline configurations to build at start."},
    {"QV_PIPELINE_LOG", "flag", "off",
     "Logs each pipeline created, missed and waited for, and every optional [precache] line."},
    {"QV_PIPELINE_THREADS", "number", "by the processors", "Number of pipeline worker threads (at most 32)."},
    {"QV_PIPELINE_WAIT", "0/1", "1", "0: a draw whose pipeline is not built yet is skipped instead of waiting for it."},
    {"QV_PIVOT_MEMBERS", "flag", "off",
     "Interpolation: members of skinned instances also keep their view pair for the pivot about their draw."},
    {"QV_POINT_LOG", "path", "unset",
     "Interpolation: writes the reborn test of each point object, once a game frame, into this file."},
    {"QV_POINT_OLD", "flag", "off",
     "Point objects are judged reborn by the earlier test (how far they left their held velocity)."},
    {"QV_POINT_PEEK", "number", "0",
     "Logs the first N point-object calls of each game frame with six words of the object ([point] lines)."},
    {"QV_PORTABLE", "text", "unset",
     "Forces the system data folder (0, no, off or false) or the portable one (any other value)."},
    {"QV_POS_TRACE", "flag", "off", "Every 15th co-op step logs the map, room and both players' positions."},
    {"QV_PRECACHE", "0/1", "1", "0: no precache list is loaded."},
    {"QV_PRECACHE_WAIT", "0/1", "1", "0: the game starts without waiting for the known pipelines."},
    {"QV_PRECACHE_WARM", "0/1", "0",
     "1: with a warm shader cache the game starts while the rest of the pipelines load in the background."},
    {"QV_PRESENT_DUMP", "flag", "off",
     "Interpolation: every present is written as a frame dump named after its game frame, present and alpha."},
    {"QV_PRESENT_HOLD", "0/1", "1",
     "0 turns off the present hold that shows timer-paced interpolated frames at a steady point."},
    {"QV_PRESENT_TIMING", "text", "1",
     "Any value not starting with 1 turns the renderer's present-timing records off (no GPU times, keep-warm or "
     "frame-ahead reports)."},
    {"QV_PROFILE", "text", "unset",
     "\"kinds,delay,seconds[,file]\": samples the threads of these kinds (host, render, fifo, guest, timer, audio, "
     "joined by +) for that many seconds after the delay and writes the profile to the file (qv_profile.txt)."},
    {"QV_QUIT_AFTER", "number", "0", "Seconds of game loop after which the program quits (0: never)."},
    {"QV_QUIT_FRAME", "number", "0", "Game frame at which the program quits (0: never)."},
    {"QV_RECOVERY", "number", "unset",
     "Offers start-up recovery; the value is the answer (0 start normally, 1 reset "
     "the settings, 2 rebuild the game data, 3 put the saves aside)."},
    {"QV_RUMBLE_LOG", "0/1", "0", "Any value but 0 logs the game's rumble requests."},
    {"QV_SCREW_BLEND", "0/1", "1",
     "0 (any value starting with 0): blended matrices move their translation linearly instead of along the screw "
     "motion."},
    {"QV_SEQ_LOG", "flag", "off", "Logs each sequence the sound library sets up (\"[seq]\" lines)."},
    {"QV_SETTINGS_AT", "text", "unset",
     "\"copies:section.key=value,...;...\": sets settings when the game has made that many display copies (test)."},
    {"QV_SHOT", "text", "unset",
     "\"folder,first,last[,step[,count]]\": screenshots of the range's game frames as folder/s%05u.ppm."},
    {"QV_SKEW_FLIP_SWITCH", "flag", "off", "Turns the interpolation's skew-flip pair test off."},
    {"QV_SKY_HIDE", "flag", "off", "The sky is not drawn."},
    {"QV_SKY_LOCK", "number", "0",
     "Sky captured as drawn, out of interpolation: 0 never, 2 always, any other value in the game modes 9, 10, 11 "
     "and 13."},
    {"QV_SKY_LOG", "text", "unset",
     "path,first,last: writes the sky records of game frames first to last, with their blended values, into the file."},
    {"QV_SMOOTH_BANDING", "number", "the setting", "Smooth banding 0, 1 or 2, in place of the setting."},
    {"QV_SPRAY_LOG", "path", "unset",
     "Interpolation: writes particle and spray draws of every present into this file."},
    {"QV_START_CHOICE", "text", "unset", "The start screen's choice, made up front."},
    {"QV_STREAM_LOG", "path", "unset",
     "Interpolation: writes each particle-stream element with its id and motion point into this file."},
    {"QV_STREAM_OLD", "flag", "off",
     "Particle-stream elements are keyed by their address, without their frame-to-frame matching."},
    {"QV_TAG_LOG", "text", "unset",
     "\"file,first[,last]\": writes every tag record of game frames first to last into the file."},
    {"QV_TAG_LOG_CHAINS", "flag", "off",
     "Every tag-log record line ends with its caller chain, not only untagged ones."},
    {"QV_TAG_PEEK", "number", "0", "Logs each new caller-range key with this many words of its object ([peek] lines)."},
    {"QV_TEST_COVERAGE", "path", "unset", "Writes which guest functions ran to this file."},
    {"QV_TEST_FPS", "flag", "off",
     "The move stick turns with the held facing under mouse look even without the keyboard on port 1 (test)."},
    {"QV_TEST_GUEST_STALL", "text", "unset", "frame,seconds: the game thread stalls that long at that frame."},
    {"QV_TEST_INPUT_ONLY", "flag", "off",
     "The game sees only the --input script: real pads read as idle, ports 2-4 as unplugged."},
    {"QV_TEST_MIX_STALL", "text", "unset",
     "\"MS[,EVERY]\": stalls the audio mix MS milliseconds every EVERY frames (test)."},
    {"QV_TEST_MOUSE", "text", "unset",
     "\"frame:x,y[,L or R];...\": the game-menu mouse at those game frames, in 640x480 game space (test)."},
    {"QV_TEST_PITCH", "text", "unset", "\"frame:amount;...\": mouse-look pitch added at those game frames (test)."},
    {"QV_TEST_SEED", "number", "unset", "Seed of the test diagnostics' guest call checks."},
    {"QV_TEST_TURN", "text", "unset", "\"frame:amount;...\": mouse-look turns added at those game frames (test)."},
    {"QV_TEXGEN_BEYOND", "number", "unset", "The host GX texture-coordinate generation option, passed on once."},
    {"QV_TEXGEN_LOG", "0/1", "0",
     "1 logs, once each, draws whose TEV or indirect stages read texture coordinates that are not generated."},
    {"QV_TEXTBOX_LOCK", "text", "automatic",
     "1 keeps text boxes and the HUD drawn with them out of interpolation, 0 never; otherwise automatic."},
    {"QV_TEXTBOX_LOG", "path", "unset", "Interpolation: writes the text-group log into this file."},
    {"QV_TEXTBOX_LOG_BLOCKS", "0/1", "0", "1 adds block lines to the text-group log."},
    {"QV_TEXTURE_DUMP", "flag", "off",
     "Reports each game texture without a replacement with the registered keys near it, and writes its level 0 "
     "into texture_dumps in the cache folder under the name a replacement needs."},
    {"QV_TEXTURE_PACK_DIR", "path", "unset",
     "A folder of replacement textures registered after the enabled texture packs, at the first pack's rank: it wins "
     "over the first pack only."},
    {"QV_TEXWRAP_LOG", "path", "unset",
     "Interpolation: writes each texture matrix whose translation jumped, with its wrap decision, into this file."},
    {"QV_TEXWRAP_VALUES", "flag", "off", "The texture-wrap log also lists both matrices' values."},
    {"QV_TOPMOST", "flag", "off", "Keeps the window on top."},
    {"QV_TRACE", "text", "unset", "ring or all: traces guest calls into a ring or to the log."},
    {"QV_TRACE_MQ", "flag", "off", "Logs the guest's message-queue operations."},
    {"QV_TRACK_LOG", "text", "unset",
     "\"file[,a[,b]]\": writes the player pose per tape into the file (a 300, b 3 for the track measurement)."},
    {"QV_TWIST_LOG", "path", "unset",
     "Interpolation: writes matrices that turn by more than 30 degrees between two frames into this file."},
    {"QV_UB_FORCE", "text", "unset",
     "A value starting with 1 sets the game's Umbravale flag whenever it reads 0 (test)."},
    {"QV_UB_OVERLAY", "path", "the data folder's umbravale",
     "The folder the Umbravale overlay's files are served from."},
    {"QV_UB_OVERLAY_SEARCH", "0/1", "0",
     "1 (developer): when the data folder has no Umbravale overlay, an orig/umbravale folder with a manifest in the "
     "working folder or above is served."},
    {"QV_UMBRAVALE", "text", "unset", "The Umbravale variant as QV_UMBRAVALE_VARIANT, when that is unset."},
    {"QV_UMBRAVALE_VARIANT", "text", "the command line's",
     "Forces the Umbravale variant: us for the USA rules, any other value the European rules (over --umbravale and "
     "the umbravale_pal setting)."},
    {"QV_UPDATE_CHECK", "0/1", "1", "0 skips the release check at start."},
    {"QV_UPDATE_FEED", "text", "the release API",
     "Address of the release feed instead of the release API (https, http on localhost, or a file; logged when set)."},
    {"QV_UPDATE_VERSION", "text", "the program's", "The version the updater compares releases with."},
    {"QV_VIEWER_INTERP", "0/1", "0", "1 keeps interpolated presentation while the viewer is open."},
    {"QV_VIRTUAL_PAD", "text", "unset",
     "\"read:command,...\": attaches, drives and detaches a virtual test pad at the given pad reads."},
    {"QV_VIRTUAL_PAD_RUMBLE_FAIL", "number", "0", "The virtual test pad refuses this many rumble requests."},
    {"QV_VTX_RACE", "text", "off",
     "Any value not starting with 0: reports game stores into vertex arrays that draws the renderer has not reached "
     "yet still read ([vtxrace] lines, at most 40 a report period)."},
    {"QV_VTX_SNAP", "text", "the setting",
     "Outside interpolation, copies the vertex arrays each draw reads when it is issued (any value not starting with "
     "0: "
     "on; starting with 0: off)."},
    {"QV_VTX_SNAP_LOG", "flag", "off",
     "Logs the vertex copies' counts every 300 game frames ([vtxsnap] lines); QV_VTX_RACE turns it on too."},
    {"QV_WATCH", "text", "unset", "address[,size[,stride[,offset]]] in hex: guest memory writes to watch."},
    {"QV_WATCHDOG", "flag", "off", "Dumps the scheduler's state every 3 s."},
    {"QV_WATCH_RING", "number", "0", "Entries of the write watch's ring."},
    {"QV_WS_TRACE", "flag", "off", "Logs each game frame whose widescreen decisions differ from the frame before."},
    {"QV_XL_BOX_SLIDE", "flag", "off",
     "Interpolation: the box of a paired extra light is not moved with the light's blended position."},
    {"QV_XL_LOG", "path", "unset",
     "Interpolation: writes every extra light of every replay, paired or new, into this file."},
};

}  // namespace

// Gives a view of the table, not a copy. The rows are compile-time constants with static storage,
// so the span stays valid for the whole run and can be used even from static initialisers of other
// files. The kind and default columns are plain text that no function here interprets: editing a
// default in a row changes what is listed, not what the readers below return.
std::span<const Switch> switches() { return kSwitches; }

// Finds the row of a name, or null when there is none. The comparison is exact and case-sensitive,
// so "QV_PACING" matches neither "QV_PACING_LOG" nor "qv_pacing_log". The pointer leads into the
// static table and must not be freed; it stays valid for the whole run. environment() uses the
// result only as a yes or no.
const Switch* findSwitch(const char* name) {
    // A linear scan that does not rely on the table's name order, so a row in the wrong place is
    // still found. With two rows of one name the first would win. Each read of a variable pays for
    // this scan again, so code that runs per draw or per sample does better to read its switch
    // once and keep the result.
    for (const Switch& s : kSwitches)
        if (name && std::strcmp(s.name, name) == 0) return &s;
    // Reached for an unlisted name and for a null one, since the test of name in the loop keeps
    // null away from strcmp. An empty name ends here too, because no row has one.
    return nullptr;
}

// The gate the other readers pass through. A variable that is set but has no row reads as unset,
// with no message, so a misspelt name in a caller looks just like a switch nobody turned on. A
// null name stops at the lookup and never reaches getenv. The text belongs to the C runtime: don't
// free or modify it, and copy it if it must outlive a later change of the environment. Concurrent
// reads are allowed only while no thread changes the environment.
const char* environment(const char* name) { return findSwitch(name) ? std::getenv(name) : nullptr; }

// Tests presence alone and never looks at the value: QV_FPS_LOG=0 gives true just as QV_FPS_LOG=1
// does, and only removing the variable gives false. It asks environment() rather than envText(),
// so a variable that is present with an empty value counts as set here although the other readers
// treat it as missing. Use envSwitch() where a user must be able to write 0 for off.
bool envFlag(const char* name) { return environment(name) != nullptr; }

// Folds three cases into null: a name without a row, a variable that is not set, and one set to an
// empty value. A caller therefore needs one null test, and a non-null result has at least one
// character, which envSwitch() relies on. A caller that must tell empty from unset has to use
// environment() instead.
const char* envText(const char* name) {
    // Fetched once and kept, so the test and the result below concern the same pointer rather than
    // two separate lookups.
    const char* v = environment(name);
    // The null test must come before the dereference. Only the first character is examined and
    // nothing is trimmed: a value of one space is not empty and is returned as it stands. The
    // pointer is the one getenv gave, so the lifetime rule of environment() holds for it as well.
    return v && *v ? v : nullptr;
}

// Returns a path that owns its text, so unlike the pointer from envText() it survives later
// changes of the environment. The value is taken literally: no check that the file or folder
// exists, no expansion of "~" or of other variables, and a relative path stays relative, to be
// resolved against the working folder of the moment it is used. Anything that changes the working
// folder in between changes where it points.
std::filesystem::path envPath(const char* name) {
    // Going through envText() makes an empty value the same as none, so a caller does not have to
    // tell the two apart.
    const char* v = envText(name);
    // An empty path stands for "not given", so callers test it with empty(). The branch is needed
    // because a path cannot be built from a null pointer. The narrow text is read in the
    // platform's native encoding: the bytes as they are on POSIX systems, the active code page on
    // Windows, where characters outside that code page do not come through.
    return v ? std::filesystem::path(v) : std::filesystem::path();
}

// Has three outcomes, so a caller can tell "the user said off" from "the user said nothing" and
// fall back to a setting or a built-in default in the second case. Take care with the result in a
// condition: testing the optional itself asks whether the variable was given, not whether it is
// on. With a value of 0 the optional is engaged and holds false; value_or() with the wanted
// default gives the plain answer.
std::optional<bool> envSwitch(const char* name) {
    const char* v = envText(name);
    // Unset, empty and unlisted all arrive here as null. Returning false instead would turn off
    // switches whose default is on.
    if (!v) return std::nullopt;
    // Only the first character decides, and only the digit 0 means off. So "0", "007" and "0.5"
    // are false, while "1", "-1", "no", "off" and " 0" with a leading space are true. The index is
    // valid because envText() never returns an empty text. Accepting words such as "off" here
    // would change the meaning for every switch read through this function, and the table
    // describes many of them as "any value but 0".
    return v[0] != '0';
}

// Reads a whole number at the start of the value, with nothing returned when the variable is
// missing or does not begin with one. The base must be one strtoll takes, 0 or 2 to 36. It matters
// for the same text: "10" is 10 in base 10 and 16 in base 16, and "FF" is 255 in base 16 but no
// number in base 10. No range is applied and negative numbers pass, so the caller clamps or
// rejects before using the result as a count, an index or a shift.
std::optional<std::int64_t> envInteger(const char* name, int base) {
    // An empty value is already gone after this call, but a value of blanks alone is not; strtoll
    // finds no digits in that one and it is turned away by the end test below.
    const char* v = envText(name);
    // strtoll may not be given a null pointer, so this has to come before the conversion.
    if (!v) return std::nullopt;
    // Receives the place where the conversion stopped. It is the only means used here to tell a
    // real 0 from a text without a number, as strtoll returns 0 for both.
    char* end = nullptr;
    // strtoll rather than strtol, because long has 32 bits on Windows and 4294967295 would not fit
    // there. Leading white space and a sign are accepted. Base 16 also takes a 0x prefix, and base
    // 0 picks the base from the prefix as C does: "0x10" is 16, "010" is 8 and "10" is 10. In base
    // 10, "0x10" stops at the x and gives 0.
    const long long n = std::strtoll(v, &end, base);
    // Nothing was converted: for "abc", end still equals v and the caller gets no value, whereas
    // for "0" end is one character further and the result is 0. Text after the digits is not an
    // error, so "12abc" reads as 12, "1.5" as 1 and "3,7" as 3. A caller that expects a list or a
    // fraction needs another reader.
    if (end == v) return std::nullopt;
    // A number too large for the type arrives here clamped rather than refused, since errno is not
    // looked at: sixteen hexadecimal F digits in base 16 give 0x7FFFFFFFFFFFFFFF, not a mask with
    // all 64 bits set. Masks are therefore limited to 63 bits, and a caller narrowing the result
    // to a smaller type has to check the range first.
    return static_cast<std::int64_t>(n);
}

// The counterpart of envInteger() for values that may have a fraction, with the same rule that an
// engaged result means a number was read, zero included. Choose it by what the user may write:
// "1e3" is 1000 here but 1 in envInteger() with base 10, and "0.9" is 0.9 here but 0 there. Whole
// numbers above 2 to the power of 53 lose their last digits in a double, so masks and addresses
// belong in envInteger().
std::optional<double> envNumber(const char* name) {
    const char* v = envText(name);
    // Leaves before strtod, which needs a real string, and keeps "not given" apart from a given 0,
    // a value that several rows of the table use to switch something off.
    if (!v) return std::nullopt;
    // Set by strtod to the first character it did not use; it stays at the start of the text when
    // there is no number.
    char* end = nullptr;
    // The decimal sign follows the C locale's LC_NUMERIC. In the default "C" locale it is a point,
    // so "1.5" is 1.5 while "1,5" stops at the comma and gives 1; after a setlocale to a language
    // that writes a comma, the two change places. Besides plain decimals strtod takes exponents,
    // hexadecimal floating-point numbers and the words "inf" and "nan".
    const double n = std::strtod(v, &end);
    // Refuses a text that does not begin with a number, such as "fast" or ".", and lets trailing
    // text pass: "2.5s" gives 2.5. A unit after the number is thus ignored, not applied, and
    // "500ms" is 500.
    if (end == v) return std::nullopt;
    // May be infinite or not a number, from the words above or, for infinity, from overflow as in
    // "1e999". Every ordered comparison with a NaN is false, so a caller's check written as "n <=
    // 0 means off" lets it through, while one written as "n > 0 means on" stops it. Test with
    // std::isfinite before converting to an integer type, because that conversion is undefined for
    // a value that does not fit.
    return n;
}

}  // namespace support
