/*
 * Answers which converter forms run here, which of them is fastest, and which loops a given form
 * uses. A form's loop table starts empty, and its null slots are filled from the form's own table
 * first and then from each narrower one. So the order of the calls decides which loop wins, and
 * the 16-byte table comes last.
 */
#include "japanese/blocks.h"

#include "platform/processor.h"

namespace vandrel {
namespace {

// The forms, from the slowest to the fastest.
constexpr VectorForm<ConverterForm> kForms[] = {
    {ConverterForm::Bytes, Instructions::None, true},
    {ConverterForm::Vectors, kSse2FormNeeds, VANDREL_BLOCK_FORMS != 0},
    {ConverterForm::WideVectors, Instructions::Avx2, VANDREL_WIDE_BLOCK_FORMS != 0},
    {ConverterForm::WidestVectors, Instructions::Avx512, VANDREL_WIDE_BLOCK_FORMS != 0},
};

#if VANDREL_BLOCK_FORMS
// Each loop a form lacks is taken from the one below it.
template <class Loop>
void fillGap(Loop& loop, Loop narrower) {
    if (loop == nullptr) loop = narrower;
}

// Each field of BlockLoops needs its line here: a loop left out would stay null in the table that
// blockLoopsOf hands over.
void takeGapsFrom(blocks::BlockLoops& loops, const blocks::BlockLoops& narrower) {
    fillGap(loops.shiftJisEucLength, narrower.shiftJisEucLength);
    fillGap(loops.shiftJisToEuc, narrower.shiftJisToEuc);
    fillGap(loops.eucToShiftJis, narrower.eucToShiftJis);
    fillGap(loops.measureJis, narrower.measureJis);
    fillGap(loops.storeJis, narrower.storeJis);
    fillGap(loops.readPairsAndSingles, narrower.readPairsAndSingles);
    fillGap(loops.writeShiftJisPairs, narrower.writeShiftJisPairs);
}
#endif

}  // namespace

bool converterFormAvailable(ConverterForm form) { return formRuns(kForms, form); }

ConverterForm fastestConverterForm() { return fastestForm(kForms); }

namespace blocks {

bool blockLoopsOf(ConverterForm form, BlockLoops& loops) {
    if (form == ConverterForm::Bytes || !converterFormAvailable(form)) return false;
#if VANDREL_BLOCK_FORMS
    // The caller's table is cleared first, since a loop still in it would count as filled and keep
    // out this form's own.
    loops = BlockLoops{};
#if VANDREL_WIDE_BLOCK_FORMS
    if (form == ConverterForm::WidestVectors) takeGapsFrom(loops, kWidestLoops);
    if (form != ConverterForm::Vectors) takeGapsFrom(loops, kWideLoops);
#endif
    takeGapsFrom(loops, kVectorLoops);
    return true;
#else
    (void)loops;
    return false;
#endif
}

}  // namespace blocks
}  // namespace vandrel
