// Force-included into the native build of the frame benchmark's C: the pipe
// writers append to the host FIFO, and every GX call of the title's SDK
// header takes the name of the adaptor (native_gx.cpp) that calls the host
// GX API with the SDK's arguments, whose C names it shares with other types.
#pragma once

#define GX_NATIVE_PIPE 1
#define main bench_title_main
#define GXInit sdk_GXInit
#define GXFlush sdk_GXFlush
#define GXDrawDone sdk_GXDrawDone
#define GXInvalidateVtxCache sdk_GXInvalidateVtxCache
#define GXInvalidateTexAll sdk_GXInvalidateTexAll
#define GXClearVtxDesc sdk_GXClearVtxDesc
#define GXSetVtxDesc sdk_GXSetVtxDesc
#define GXSetVtxAttrFmt sdk_GXSetVtxAttrFmt
#define GXSetArray sdk_GXSetArray
#define GXBegin sdk_GXBegin
#define GXEnd sdk_GXEnd
#define GXSetProjection sdk_GXSetProjection
#define GXLoadPosMtxImm sdk_GXLoadPosMtxImm
#define GXSetCurrentMtx sdk_GXSetCurrentMtx
#define GXSetViewport sdk_GXSetViewport
#define GXSetScissor sdk_GXSetScissor
#define GXSetCullMode sdk_GXSetCullMode
#define GXSetClipMode sdk_GXSetClipMode
#define GXSetNumChans sdk_GXSetNumChans
#define GXSetChanCtrl sdk_GXSetChanCtrl
#define GXSetChanMatColor sdk_GXSetChanMatColor
#define GXSetChanAmbColor sdk_GXSetChanAmbColor
#define GXSetNumTexGens sdk_GXSetNumTexGens
#define GXSetTexCoordGen2 sdk_GXSetTexCoordGen2
#define GXInitTexObj sdk_GXInitTexObj
#define GXInitTexObjCI sdk_GXInitTexObjCI
#define GXInitTexObjLOD sdk_GXInitTexObjLOD
#define GXLoadTexObj sdk_GXLoadTexObj
#define GXInitTlutObj sdk_GXInitTlutObj
#define GXLoadTlut sdk_GXLoadTlut
#define GXSetNumTevStages sdk_GXSetNumTevStages
#define GXSetTevOp sdk_GXSetTevOp
#define GXSetTevOrder sdk_GXSetTevOrder
#define GXSetTevColorIn sdk_GXSetTevColorIn
#define GXSetTevAlphaIn sdk_GXSetTevAlphaIn
#define GXSetTevColorOp sdk_GXSetTevColorOp
#define GXSetTevAlphaOp sdk_GXSetTevAlphaOp
#define GXSetTevColor sdk_GXSetTevColor
#define GXSetBlendMode sdk_GXSetBlendMode
#define GXSetZMode sdk_GXSetZMode
#define GXSetAlphaCompare sdk_GXSetAlphaCompare
#define GXSetColorUpdate sdk_GXSetColorUpdate
#define GXSetAlphaUpdate sdk_GXSetAlphaUpdate
#define GXSetFog sdk_GXSetFog
#define GXBeginDisplayList sdk_GXBeginDisplayList
#define GXEndDisplayList sdk_GXEndDisplayList
#define GXCallDisplayList sdk_GXCallDisplayList
#define GXSetCopyClear sdk_GXSetCopyClear
#define GXSetDispCopySrc sdk_GXSetDispCopySrc
#define GXSetDispCopyDst sdk_GXSetDispCopyDst
#define GXSetDispCopyYScale sdk_GXSetDispCopyYScale
#define GXSetDispCopyGamma sdk_GXSetDispCopyGamma
#define GXCopyDisp sdk_GXCopyDisp
