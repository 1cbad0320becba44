/*
 * Turns a function kind known only at run time into a new converter object, by indexing a constant
 * table of function pointers whose position N holds the maker of ENodeConverter<N>.
 */
#include "CAS/AST/ENodeConverter.h"

#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

// Returning the base pointer gives every instantiation one signature, so all fit the Maker array.
template <int N>
std::shared_ptr<ENodeConverterAble> make() {
    return std::make_shared<ENodeConverter<N>>();
}

using Maker = std::shared_ptr<ENodeConverterAble> (*)();

// One maker per function kind; null where the kind has no converter
// ("diag", the convolutions and correlations, "sqrt").
constexpr Maker kMakers[42] = {
    make<0>,  make<1>,  make<2>,  make<3>,  make<4>,  make<5>,  make<6>,  make<7>,  make<8>,  make<9>,
    make<10>, make<11>, make<12>, make<13>, make<14>, make<15>, make<16>, make<17>, make<18>, make<19>,
    make<20>, make<21>, make<22>, make<23>, make<24>, make<25>, make<26>, make<27>, make<28>, make<29>,
    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  make<38>, make<39>,
    make<40>, make<41>,
};

}  // namespace

std::shared_ptr<ENodeConverterAble> makeENodeConverter(int kind) {
    // The range tests must precede the lookup: -1 and 42 stop there, while 30 reads a null entry;
    // all raise the same error.
    if (kind < 0 || kind >= 42 || kMakers[kind] == nullptr)
        ZORV_RAISE(CPythonGetError, "CAS/AST/ENodeConverter", 2086,
                   "the function kind " + funTypeName(kind) + " has no proximal conversion");
    return kMakers[kind]();
}

}  // namespace kp
