#pragma once
// Option-driven GX traces: the audit log (QV_GX_AUDIT), the widescreen trace
// (QV_WS_TRACE), the display-list trace file (QV_DL_TRACE), the copy log
// (QV_COPY_LOG), the light trace (QV_LIGHT_TRACE) and the per-draw check of
// texture coordinates (QV_TEXGEN_LOG). Each does nothing while its switch is off.

#include <cstdio>
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::gx {

// One audit line, logged the first time its text occurs in the run.
void auditLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One line of this frame's widescreen trace; a repeat of the last line counts it.
void wsTraceLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// QV_WS_TRACE is set: per-draw callers test it before building their line.
bool wsTraceOn();
void wsTraceFrameEnd(float factor);

// The display-list trace file while the frame-end count lies in its window.
std::FILE* dlTraceFile();
void dlTraceFrameEnd(u32 frameEnds);
void setFrameEndCount(u32 frameEnds);

// Per-draw checks, by the draw entries: indirect texturing (QV_IND_LOG) and
// texture coordinates (QV_TEXGEN_LOG).
void drawDiagnostics(const Ctx& c, const char* name);
void indTraceFrameEnd();
// Texture sizes by image offset, for the labels of the indirect trace.
bool textureLabelsOn();
void noteTextureInfo(u32 imageOffset, u32 width, u32 height, u32 format);
// "%08X" of the image, with "(%ux%u f%u)" when its size is known.
std::string textureLabel(u32 image);

bool copyLogOn();
void copyOverlapLog(const char* call, u32 object, u32 image, u32 width, u32 height, u32 format, u32 lr);
// A texture copy: its log line, and the copy records the overlap log compares with.
void noteCopy(const Ctx& c, u32 dest, const u32 src[4], const u32 dst[4], bool clear, bool dropped);

// After a light load: its line, once per caller and light.
void lightTrace(const Ctx& c, u32 object, u32 mask);

}  // namespace recomp::gx
