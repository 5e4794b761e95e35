# Hand-written parts of the recompiler test title: the qemu entry point, an
# absolute jump table, a branch into another function's middle, an address
# taken inside a function, a host-replaced function and polled loops.
	.text
	.globl _start
	.type _start,@function
_start:
	stwu 1,-16(1)
	bl run_all
	li 0,4              # write(1, results, count * 4)
	li 3,1
	lis 4,results@ha
	addi 4,4,results@l
	lis 5,count@ha
	lwz 5,count@l(5)
	slwi 5,5,2
	sc
	li 0,1              # exit(0)
	li 3,0
	sc
	.size _start,.-_start

# r3 = index; cases through an absolute table, the default for i >= 4.
	.globl jt_switch
	.type jt_switch,@function
jt_switch:
	cmplwi 3,3
	bgt .Ljt_default
	lis 4,jumptable_jt_switch@ha
	addi 4,4,jumptable_jt_switch@l
	slwi 0,3,2
	lwzx 0,4,0
	mtctr 0
	bctr
.Ljt0:	li 3,11
	blr
.Ljt1:	li 3,22
	blr
.Ljt2:	li 3,33
	b .Ljt_out
.Ljt3:	li 3,44
.Ljt_out:
	addi 3,3,1
	blr
.Ljt_default:
	li 3,99
	blr
	.size jt_switch,.-jt_switch

# outer(x) = 2x + 1; call_mid(x) enters it past the doubling: x + 1.
	.globl outer
	.type outer,@function
outer:
	add 3,3,3
.Lmid:
	addi 3,3,1
	blr
	.size outer,.-outer

	.globl call_mid
	.type call_mid,@function
call_mid:
	mflr 0
	stw 0,4(1)
	stwu 1,-16(1)
	bl .Lmid
	addi 3,3,100
	addi 1,1,16
	lwz 0,4(1)
	mtlr 0
	blr
	.size call_mid,.-call_mid

# Loops until the word at r3 is non-zero, through a jump back to the
# function's own start; returns the word.
	.globl wait_flag
	.type wait_flag,@function
wait_flag:
	lwz 4,0(3)
	cmpwi 4,0
	bne 1f
	b wait_flag
1:	mr 3,4
	blr
	.size wait_flag,.-wait_flag

# The same wait closed through a backward jump-table case.
	.globl wait_flag_jt
	.type wait_flag_jt,@function
wait_flag_jt:
	lis 5,jumptable_wait@ha
	addi 5,5,jumptable_wait@l
.Lw_check:
	lwz 4,0(3)
	li 6,0
	cmpwi 4,0
	beq 2f
	li 6,4
2:	lwzx 0,5,6
	mtctr 0
	bctr
.Lw_done:
	mr 3,4
	blr
	.size wait_flag_jt,.-wait_flag_jt

# The same wait where the walk from the entry closes the loop on a fall into
# its check: the backward beq is no longer the polled edge. (The inner beq,
# never taken, makes two polls to place.)
	.globl wait_flag_fall
	.type wait_flag_fall,@function
wait_flag_fall:
	li 5,0
	b .Lf_check
.Lf_again:
	addi 5,5,1
	cmpwi 5,-1
	beq .Lf_again
.Lf_check:
	lwz 4,0(3)
	cmpwi 4,0
	beq .Lf_again
	mr 3,4
	blr
	.size wait_flag_fall,.-wait_flag_fall

# And where it closes the loop on a forward jump.
	.globl wait_flag_fwd
	.type wait_flag_fwd,@function
wait_flag_fwd:
	b .Lg_mid
.Lg_check:
	lwz 4,0(3)
	cmpwi 4,-1
	beq .Lg_check
	cmpwi 4,0
	bne .Lg_done
	b .Lg_mid
.Lg_mid:
	b .Lg_check
.Lg_done:
	mr 3,4
	blr
	.size wait_flag_fwd,.-wait_flag_fwd

# A hot counting loop whose registers the interrupt handler reads and
# changes: r5 += r6 until CTR runs out or the word at r3 is set; returns r5,
# and the CTR left in r4.
	.globl irq_loop
	.type irq_loop,@function
irq_loop:
	li 5,0
	li 6,1
	lis 0,0x100
	mtctr 0
1:	add 5,5,6
	lwz 8,0(3)
	cmpwi 8,0
	bne 2f
	bdnz 1b
2:	mfctr 4
	mr 3,5
	blr
	.size irq_loop,.-irq_loop

# Sums 64 words of a four-word table at r8, set up before the loop, through
# an index the loop bounds with rlwinm: the interrupt handler moves r8 to
# another table, which the loads after it must read. Returns the sum.
	.globl irq_table_loop
	.type irq_table_loop,@function
irq_table_loop:
	lis 8,table_a@ha
	addi 8,8,table_a@l
	li 5,0
	li 3,0
	li 0,64
	mtctr 0
1:	rlwinm 6,5,2,28,29
	lwzx 7,8,6
	add 3,3,7
	addi 5,5,1
	bdnz 1b
	blr
	.size irq_table_loop,.-irq_table_loop

# Sums 20 rounds of four bytes at r9 (from r3), 0(r9) to 3(r9), stepping r9
# by 2 a round: the loads share one host pointer, which the addi moves, and
# the last two come after a branch back that is never taken. The interrupt
# handler moves r9 to another buffer. Returns the sum, and r9 in r4.
	.globl irq_step_loop
	.type irq_step_loop,@function
irq_step_loop:
	mr 9,3
	li 3,0
	li 0,20
	mtctr 0
1:	lbz 6,0(9)
	addi 9,9,2
	lbz 7,-1(9)
	add 3,3,6
	cmpwi 6,255
	beq 1b
	add 3,3,7
	lbz 7,0(9)
	add 3,3,7
	lbz 7,1(9)
	add 3,3,7
	bdnz 1b
	mr 4,9
	blr
	.size irq_step_loop,.-irq_step_loop

# Adds the single at 4(r3) 2000 times to the single at 0(r3) in single
# precision and stores the sum at 8(r3). The loop keeps the sum in float
# between the adds; an interrupt that changes f1 must be seen all the same.
	.globl irq_fp_loop
	.type irq_fp_loop,@function
irq_fp_loop:
	lfs 1,0(3)
	lfs 2,4(3)
	li 0,2000
	mtctr 0
1:	fadds 1,1,2
	bdnz 1b
	stfs 1,8(3)
	blr
	.size irq_fp_loop,.-irq_fp_loop

# irq_fp_loop's sum in f31, which the function saves in its frame first and
# loads back before it returns: the caller's f31 comes back whatever an
# interrupt in the loop saw or changed.
	.globl irq_saved_fp_loop
	.type irq_saved_fp_loop,@function
irq_saved_fp_loop:
	stwu 1,-32(1)
	stfd 31,24(1)
	lfs 31,0(3)
	lfs 2,4(3)
	li 0,2000
	mtctr 0
1:	fadds 31,31,2
	bdnz 1b
	stfs 31,8(3)
	lfd 31,24(1)
	addi 1,1,32
	blr
	.size irq_saved_fp_loop,.-irq_saved_fp_loop

# The same with f31 a double sum (no float copy, so the poll reloads it
# apart from the singles it keeps): f31 starts at the double at 16(r3), adds
# the double at 24(r3) each round beside the single sum in f1, and its sum
# goes to 16(r3).
	.globl irq_saved_double_loop
	.type irq_saved_double_loop,@function
irq_saved_double_loop:
	stwu 1,-32(1)
	stfd 31,24(1)
	lfs 1,0(3)
	lfs 2,4(3)
	lfd 31,16(3)
	lfd 3,24(3)
	li 0,2000
	mtctr 0
1:	fadds 1,1,2
	fadd 31,31,3
	bdnz 1b
	stfs 1,8(3)
	stfd 31,16(3)
	lfd 31,24(1)
	addi 1,1,32
	blr
	.size irq_saved_double_loop,.-irq_saved_double_loop

# Counts in r5 until cr5's gt bit is set, which only the interrupt handler
# does; returns the count. The loop reads that one bit of cr5 only.
	.globl irq_crloop
	.type irq_crloop,@function
irq_crloop:
	li 5,0
	cmpwi cr5,5,0
1:	addi 5,5,1
	bgt cr5,2f
	b 1b
2:	mr 3,5
	blr
	.size irq_crloop,.-irq_crloop

# Counts in r5 until CTR runs out or the word at 0(r3) is no longer zero,
# then returns r5 + r7 + r9, less 500 unless cr3's eq bit is set. r7, r9 and
# cr3 are set before the loop and read only after it, so the loop leaves them
# in the context: the interrupt handler must find them there and may change
# them. With the word at 4(r3) zero it falls into the loop, else it branches
# into its middle.
	.globl irq_homed
	.type irq_homed,@function
irq_homed:
	li 7,77
	li 9,1
	li 5,0
	cmpwi cr3,3,0
	lis 0,0x100
	mtctr 0
	lwz 10,4(3)
	cmpwi 10,0
	bne 3f
1:	addi 5,5,1
3:	lwz 8,0(3)
	cmpwi 8,0
	bne 2f
	bdnz 1b
2:	add 3,5,7
	add 3,3,9
	beq cr3,4f
	addi 3,3,-500
4:	blr
	.size irq_homed,.-irq_homed

# Returns 1; a runtime-switchable patch makes it return 2.
	.globl patched_value
	.type patched_value,@function
patched_value:
	li 3,1
	blr
	.size patched_value,.-patched_value

# r3 = a base, r4 = out: one row of four singles loaded by lfs out of order
# (at once where the base's neighbourhood is plain RAM), stored in order.
	.globl row_probe
	.type row_probe,@function
row_probe:
	lfs 1,8(3)
	lfs 2,0(3)
	lfs 3,12(3)
	lfs 4,4(3)
	stfs 2,0(4)
	stfs 4,4(4)
	stfs 1,8(4)
	stfs 3,12(4)
	blr
	.size row_probe,.-row_probe

# An instruction the translator leaves out.
	.globl uses_lwarx
	.type uses_lwarx,@function
uses_lwarx:
	lwarx 3,0,3
	blr
	.size uses_lwarx,.-uses_lwarx

	.section .hle.os,"ax",@progbits
	.globl host_twice
	.type host_twice,@function
host_twice:
	add 3,3,3
	blr
	.size host_twice,.-host_twice

	.section .rodata
	.align 2
jumptable_jt_switch:
	.long .Ljt0, .Ljt1, .Ljt2, .Ljt3
	.size jumptable_jt_switch,16
jumptable_wait:
	.long .Lw_check, .Lw_done
	.size jumptable_wait,8

	.data
	.align 2
	.globl table_a, table_b
	.type table_a,@object
	.type table_b,@object
table_a:
	.long 1, 2, 3, 4
	.size table_a,16
table_b:
	.long 100, 200, 300, 400
	.size table_b,16
	.globl mid_ptrs
mid_ptrs:
	.long .Lmid
	.size mid_ptrs,4

	.section .note.GNU-stack,"",@progbits
