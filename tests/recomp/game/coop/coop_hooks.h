#pragma once
// The hooks list the co-op title is recompiled with.

namespace cooptitle {

// Every game function the co-op, online, developer and gameplay units hook,
// the title's own host switch, and the patch lines of switches 40 to 47.
inline const char* kHooks =
    "CoopHosted\n"
    "fn_800112F8\nfn_80011150\nfn_80020654\nfn_8003E7B0\nfn_800850B4\nfn_800C60B0\nfn_80143174\nfn_80145534\n"
    "fn_800AC164\nfn_8001CEAC\n"
    "fn_8000C188\nfn_8000B4A0\nfn_8002B6D4\n"
    "fn_800B9488\nfn_800C0F08\nfindOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl\n"
    "getValue__Q24Veld8ToolDataCFiPCcPf\n"
    "fn_8002B7BC\nfn_80065DDC\nfn_80065F7C\nfn_8002BA54\nfn_800441C4\n"
    "fn_8000BA4C\nfn_8000CE58\nfn_8000CEF0\nfn_8000CFC8\nfn_8000CFE8\nfn_8000D1CC\nfn_8000D624\nfn_8000EF58\n"
    "fn_8000F020\nfn_8005F8B8\n"
    "patch 40 800726D8 800D011C\n"
    "patch 41 80079EB4 60000000\n"
    "patch 42 80079E6C 48000010\n"
    "patch 43 800B943C 3003FFFE\n"
    "patch 44 8000BBC4 60000000\n"
    "patch 45 8000BC24 60000000\n"
    "patch 46 8003E7D8 60000000\n"
    "patch 47 80079574 60000000\n";

}  // namespace cooptitle
