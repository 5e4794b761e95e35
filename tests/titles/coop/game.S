# The game's functions that co-op and online play hook, call or patch, at
# their canonical (USA) addresses, in three blocks of code. Most are a branch
# to the C body of the same name with "c_" in front (main.c); the functions
# whose instructions the co-op patch switches replace are written out here,
# the switched instruction at its address.
#include "../../recomp/ppc_guest/stub.inc"
#include "../common/at_address.inc"

# ---- 0x80009000 to 0x8005F900 -------------------------------------------------
        .section .coop_a, "ax", @progbits
        .set    A, 0x80009000
        TO      A, 0x80009148, fn_80009148      # projection of a point to the screen
        TO      A, 0x80009B80, fn_80009B80      # 2D set-up after the screen copy
        TO      A, 0x8000B4A0, fn_8000B4A0      # the scene manager's step
        TO      A, 0x8000BA4C, fn_8000BA4C      # the file select's wait

# Draws one view (r3). View 1 draws the scene's two parts only with switches
# 44 (0x8000BBC4) and 45 (0x8000BC24).
        FN      A, 0x8000BB98, fn_8000BB98
        stwu    r1, -32(r1)
        mflr    r0
        stw     r0, 36(r1)
        stw     r31, 28(r1)
        mr      r31, r3
        bl      c_view_begin
        cmpwi   r31, 0
        nop
        nop
        nop
        nop
        bne     1f                              # 0x8000BBC4
        mr      r3, r31
        bl      c_view_part_a
        b       1f
        .org    0x8000BC20 - A
1:      cmpwi   r31, 0
        bne     2f                              # 0x8000BC24
        mr      r3, r31
        bl      c_view_part_b
2:      lwz     r0, 36(r1)
        mtlr    r0
        lwz     r31, 28(r1)
        addi    r1, r1, 32
        blr
        END     fn_8000BB98

        TO      A, 0x8000C188, fn_8000C188      # map set-up
        TO      A, 0x8000CE58, fn_8000CE58      # start of scene 4 (the opening)
        TO      A, 0x8000CEF0, fn_8000CEF0      # update of scene 4
        TO      A, 0x8000CFC8, fn_8000CFC8
        TO      A, 0x8000CFE8, fn_8000CFE8
        TO      A, 0x8000D1CC, fn_8000D1CC
        TO      A, 0x8000D624, fn_8000D624
        TO      A, 0x8000EF58, fn_8000EF58
        TO      A, 0x8000F020, fn_8000F020
        TO      A, 0x80010F20, fn_80010F20      # the game scene's viewports
        TO      A, 0x80011150, fn_80011150      # view layout
        TO      A, 0x800112F8, fn_800112F8      # per-frame views and cameras
        TO      A, 0x8001CEAC, fn_8001CEAC      # view lookup of the suction test
        TO      A, 0x80020654, fn_80020654      # camera from views
        TO      A, 0x80021618, fn_80021618      # camera set-up: player 2's
        TO      A, 0x80021844, fn_80021844      # camera update: player 2's
        TO      A, 0x80021AF4, fn_80021AF4      # camera set-up: the Scryglass
        TO      A, 0x80021DDC, fn_80021DDC      # camera update: the Scryglass
        TO      A, 0x8002B6D4, fn_8002B6D4      # event trigger condition
        TO      A, 0x8002B7BC, fn_8002B7BC      # event trigger
        TO      A, 0x8002BA54, fn_8002BA54      # event end
        TO      A, 0x8002BBC4, fn_8002BBC4      # event check

# The HUD after each view (r3); in 2-player mode it is skipped unless switch
# 46 (0x8003E7D8) is on.
        FN      A, 0x8003E7B0, fn_8003E7B0
        stwu    r1, -16(r1)
        mflr    r0
        stw     r0, 20(r1)
        stw     r3, 8(r1)
        lis     r4, 0x804E
        lbz     r4, -0x7F50(r4)                 # the 2-player flag, 0x804D80B0
        cmpwi   r4, 0
        nop
        nop
        nop
        bne     1f                              # 0x8003E7D8
        lwz     r3, 8(r1)
        bl      c_hud
1:      lwz     r0, 20(r1)
        mtlr    r0
        addi    r1, r1, 16
        blr
        END     fn_8003E7B0

        TO      A, 0x800417F8, fn_800417F8      # the health meter's draw
        TO      A, 0x800441C4, fn_800441C4      # a dialogue choice
        TO      A, 0x8005DF84, fn_8005DF84      # 2D set-up after the screen copy
        TO      A, 0x8005F8B8, fn_8005F8B8      # the screen copy
        .org    0x8005F900 - A

# ---- 0x80065000 to 0x800E9800 -------------------------------------------------
        .section .coop_b, "ax", @progbits
        .set    B, 0x80065000
        TO      B, 0x80065DDC, fn_80065DDC      # event script ready
        TO      B, 0x80065F7C, fn_80065F7C      # event script start
        TO      B, 0x80067050, fn_80067050      # progress loaded from a block
        TO      B, 0x80067108, fn_80067108      # progress written into a block

# The pad of player r3: player 1 the first pad; later players none, or with
# switch 40 (0x800726D8) the second pad from the pad table at r13 + 0x11C.
        FN      B, 0x800726B0, fn_800726B0
        cmpwi   r3, 0
        bne     1f
        lis     r3, 0x804E
        lwz     r3, -0x7F88(r3)                 # 0x804D8078
        blr
1:      mr      r12, r13
        lis     r13, 0x804D
        ori     r13, r13, 0x7F60
        nop
        nop
        li      r0, 0                           # 0x800726D8
        mr      r13, r12
        mr      r3, r0
        blr
        END     fn_800726B0

        TO      B, 0x80072B84, fn_80072B84      # after progress was loaded

# Touching a door (r3): one with no free side (word +8 is 0) stays shut
# unless switch 47 (0x80079574) is on.
        FN      B, 0x80079440, fn_80079440
        lwz     r4, 8(r3)
        cmpwi   r4, 0
        b       3f
        .org    0x80079574 - B
3:      beq     9f                              # 0x80079574
        li      r3, 1
        blr
9:      li      r3, 0
        blr
        END     fn_80079440

# A door (r3; word +0 locked, word +4 its room blocked) opens (r3 = 1): a
# locked one only with switch 42 (0x80079E6C), one in a blocked room only
# with switch 41 (0x80079EB4).
        FN      B, 0x80079E20, fn_80079E20
        lwz     r4, 0(r3)
        lwz     r5, 4(r3)
        cmpwi   r4, 0
        beq     2f
        b       1f
        .org    0x80079E6C - B
1:      li      r6, 0                           # 0x80079E6C
        b       9f
        nop
        nop
        li      r6, 1
        b       2f
        .org    0x80079EB0 - B
2:      cmpwi   r5, 0
        bne     9f                              # 0x80079EB4
        li      r3, 1
        blr
9:      li      r3, 0
        blr
        END     fn_80079E20

        TO      B, 0x800850B4, fn_800850B4      # flashlight update
        TO      B, 0x800AC164, fn_800AC164      # player lookup of the suction test
        TO      B, 0x800AEEA8, fn_800AEEA8      # the player's message handler
        TO      B, 0x800B1B3C, fn_800B1B3C      # sets a player's facing
        TO      B, 0x800B783C, fn_800B783C      # a player's update

# The player's event-bit test (r3 the player, r4 the bit): true when the bit
# is set in the word at +0x700; with switch 43 (0x800B943C) always true.
        FN      B, 0x800B9430, fn_800B9430
        lwz     r5, 0x700(r3)
        and     r0, r5, r4
        nop
        addic   r0, r0, -1                      # 0x800B943C
        subfe   r3, r0, r0
        addi    r3, r3, 1
        blr
        END     fn_800B9430

        TO      B, 0x800B9488, fn_800B9488      # sets a player's health
        TO      B, 0x800C0F08, fn_800C0F08      # a message to a ghost
        TO      B, 0x800C60B0, fn_800C60B0      # an object being pulled in
        FN      B, 0x800E9750, fn_800E9750__Q24Veld9EnManagerFl
        b       c_player
        END     fn_800E9750__Q24Veld9EnManagerFl
        .org    0x800E9800 - B

# ---- 0x8012B000 to 0x80145600 -------------------------------------------------
        .section .coop_c, "ax", @progbits
        .set    C, 0x8012B000
        TO      C, 0x8012BF4C, fn_8012BF4C      # a nozzle record's update
        TO      C, 0x80143174, fn_80143174      # the suction test of an object
        TO      C, 0x80145534, fn_80145534      # the suction state's update
        .org    0x80145600 - C

        .section .note.GNU-stack, "", @progbits
