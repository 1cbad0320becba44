# Unity builds: neighbouring sources of a library area or of a test program
# (in file-name order, so mostly of one folder) are compiled as one
# translation unit, which parses the standard, Eigen and the library's headers
# they share once per batch instead of once per file.  The library is
# compiled three times by the test script (plain, AddressSanitizer,
# ThreadSanitizer), so this is most of what a first build costs.
# ZORV_UNITY=OFF compiles every file on its own (and so checks that each
# includes what it uses).
option(ZORV_UNITY "Compile the library's and the tests' sources in batches (unity build)" ON)
set(ZORV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Sources whose file-local names (unnamed namespaces, statics) clash with a
# batch neighbour's, compiled alone.  A new source that clashes fails the
# build with a redefinition; add it here or give its helpers distinct names.
set(ZORV_UNITY_ALONE
    CAS/AST/ASTProblemBoundPasses.cpp
    CAS/AST/ASTProblemConstraintPasses.cpp
    CAS/AST/CModelHelper.cpp
    CAS/AST/CModelSnapshot.cpp
    CAS/AST/ConstantFolding.cpp
    CAS/AST/ENode.cpp
    CAS/AST/ENodeBoundsOps.cpp
    CAS/AST/ENodeConverterValid.cpp
    CAS/AST/ENodeLinearity.cpp
    CAS/AST/ENodeToLinear.cpp
    CAS/AST/ENodeToValue.cpp
    CAS/AST/ENodeVarForms.cpp
    CAS/AST/FunctionBoundsConv.cpp
    CAS/AST/FunctionBoundsNorms.cpp
    CAS/AST/ProblemRuleTables.cpp
    CAS/AST/RewriteEngine.cpp
    CAS/ConstraintFixedBounds.cpp
    CAS/ConstraintNormalize.cpp
    CAS/ConstraintSplit.cpp
    CAS/ElementCoefTable.cpp
    CAS/IntervalBounds.cpp
    CAS/VarIndexMap.cpp
    Interface/Computability.cpp
    Interface/ConstantFunctionValue.cpp
    Interface/ElementSumConversion.cpp
    Interface/LinearQuadPieces.cpp
    Interface/ObjectiveConversion.cpp
    Interface/ProblemBuilder.cpp
    Interface/ProximalTrans.cpp
    Interface/StackedQuadratic.cpp
    Model/ZORV/BlockProxDouble.cpp
    Model/ZORV/BlockProxHyperPlane.cpp
    Model/ZORV/ComputableScalarObjTrans.cpp
    Model/ZORV/DescentRay.cpp
    Model/ZORV/POGS/cpu/pogs_results.cpp
    Model/ZORV/ProximalLib/BasicPFunModelOps.cpp
    Model/ZORV/ProximalLib/BasicPFunNegative.cpp
    Model/ZORV/ProximalLib/BasicPFunProx.cpp
    Model/ZORV/ProximalLib/BasicPFunValueOps.cpp
    Model/ZORV/RawModelQueries.cpp
    Model/ZORV/RawModelRewrites.cpp
    matrices/CSC.cpp
    matrices/DenseAxpby.cpp
    tensor/kernels/MatrixRoutines.cpp
    tensor/kernels/ReductionKernels.cpp
    tests/CAS/AST/ASTProblemBoundPassesTest.cpp
    tests/CAS/AST/ASTProblemTest.cpp
    tests/CAS/AST/ConstantEntriesTest.cpp
    tests/CAS/AST/ConstantFoldingTest.cpp
    tests/CAS/AST/ENodeBoundsTest.cpp
    tests/CAS/AST/ENodeValidityTest.cpp
    tests/CAS/AST/FunctionBoundsTest.cpp
    tests/CAS/ConstraintNormalizeTest.cpp
    tests/CAS/ConstraintNormalizeViolationTest.cpp
    tests/CAS/ConstraintStackTest.cpp
    tests/CAS/ConstraintTest.cpp
    tests/CAS/SliceIndicesTest.cpp
    tests/CAS/SliceRangeTest.cpp
    tests/CAS/TermAlgebraTest.cpp
    tests/CAS/ValueArithTest.cpp
    tests/Interface/ASTToRawModelTest.cpp
    tests/Interface/BroadcastOperandNeighboursSolveTest.cpp
    tests/Interface/BuiltinFunctionSolveTest.cpp
    tests/Interface/CallerUnitsReportTest.cpp
    tests/Interface/CertainVerdictSolveTest.cpp
    tests/Interface/ConverterSolveTest.cpp
    tests/Interface/CostScaleSolveTest.cpp
    tests/Interface/DocumentedFactsTest.cpp
    tests/Interface/ElementBoundsPresolveTest.cpp
    tests/Interface/ElementProductSolveTest.cpp
    tests/Interface/EmptyExpressionSolveTest.cpp
    tests/Interface/FinalCheckSolveTest.cpp
    tests/Interface/FixedVariableSolveTest.cpp
    tests/Interface/FlatDirectionUnboundedSolveTest.cpp
    tests/Interface/FunctionOperandShapesSolveTest.cpp
    tests/Interface/ImagingSolveTest.cpp
    tests/Interface/IndependentOptimumSolveTest.cpp
    tests/Interface/MarosMeszarosSolveTest.cpp
    tests/Interface/MatrixProductSolveTest.cpp
    tests/Interface/MaxMinConstraintSolveTest.cpp
    tests/Interface/MaxMinVariableBoundSolveTest.cpp
    tests/Interface/NegativeCoefficientSolveTest.cpp
    tests/Interface/NeverHoldingConstraintSolveTest.cpp
    tests/Interface/NonConvexLocalMinimumSolveTest.cpp
    tests/Interface/NonConvexUnboundedSolveTest.cpp
    tests/Interface/NonFiniteDataTest.cpp
    tests/Interface/OneElementProductSolveTest.cpp
    tests/Interface/PresolveByBoundsSolveTest.cpp
    tests/Interface/PresolvedModelRecordTest.cpp
    tests/Interface/ProblemBuilderTest.cpp
    tests/Interface/ProblemPassesSolveTest.cpp
    tests/Interface/QuadraticWeightOrderSolveTest.cpp
    tests/Interface/RandomLpQpPropertyTest.cpp
    tests/Interface/RefusalReasonSolveTest.cpp
    tests/Interface/ReviewCasesSolveTest.cpp
    tests/Interface/RowConstraintsSolveTest.cpp
    tests/Interface/SettingsAndRebindingSolveTest.cpp
    tests/Interface/SmallConstantBroadcastSolveTest.cpp
    tests/Interface/SolveFailureReportTest.cpp
    tests/Interface/SparseBlockRoadTest.cpp
    tests/Interface/ThreeDimBroadcastSolveTest.cpp
    tests/Interface/UnboundedLpSolveTest.cpp
    tests/Interface/UnboundedSenseObjectiveTest.cpp
    tests/Interface/VerdictObjectiveTest.cpp
    tests/Interface/WeightedDivergenceSolveTest.cpp
    tests/Model/BlockProxHyperPlaneTest.cpp
    tests/Model/BlockProxTest.cpp
    tests/Model/ProximalLib/BasicPFunModelOpsTest.cpp
    tests/Model/ProximalLib/BasicPFunPrintTest.cpp
    tests/Model/ProximalLib/BasicPFunProxTest.cpp
    tests/Model/ProximalLib/BasicPFunTest.cpp
    tests/Model/ProximalLib/BasicPFunValueOpsTest.cpp
    tests/Model/ProximalLib/ElementwiseClassesTest.cpp
    tests/Model/ProximalLib/ElementwiseProxTest.cpp
    tests/Model/ProximalLib/FixedPartVarProxTest.cpp
    tests/Model/ProximalLib/FormToIdentityPiecesTest.cpp
    tests/Model/ProximalLib/HyperPlaneIndicatorTest.cpp
    tests/Model/ProximalLib/MatrixProxConstructionTest.cpp
    tests/Model/ProximalLib/MaxLinfTest.cpp
    tests/Model/ProximalLib/NormBallTest.cpp
    tests/Model/ProximalLib/OperatorThreadSafetyTest.cpp
    tests/Model/ProximalLib/PiecewiseNegativeProxTest.cpp
    tests/Model/ProximalLib/PreCompOperatorsTest.cpp
    tests/Model/ProximalLib/PreCompTest.cpp
    tests/Model/ProximalLib/PreCompThreadTest.cpp
    tests/Model/ProximalLib/ProximalFunctionTest.cpp
    tests/Model/ProximalLib/SOCTest.cpp
    tests/Model/ProximalLib/SpectralFailureTest.cpp
    tests/Model/ProximalLib/SpectralProxTest.cpp
    tests/Model/ProximalLib/VarBoundIndicatorTest.cpp
    tests/Model/QP/LinSolverSystemsTest.cpp
    tests/Model/QP/MakeLinSolverTest.cpp
    tests/Model/ZORV/BipartiteTransSolveTest.cpp
    tests/Model/ZORV/BipartiteTransTest.cpp
    tests/Model/ZORV/ConstrUnSatCheckTest.cpp
    tests/Model/ZORV/DualityGapTest.cpp
    tests/Model/ZORV/EliminateIeqTransTest.cpp
    tests/Model/ZORV/KPSolutionTest.cpp
    tests/Model/ZORV/LAModelBuildTest.cpp
    tests/Model/ZORV/LAPresolversTest.cpp
    tests/Model/ZORV/MergeConstrTransTest.cpp
    tests/Model/ZORV/PresolveVerdictsTest.cpp
    tests/Model/ZORV/PropagateTransTest.cpp
    tests/Model/ZORV/RawModelFixingTest.cpp
    tests/Model/ZORV/RawModelNormalizeTest.cpp
    tests/Model/ZORV/RawModelQueriesTest.cpp
    tests/Model/ZORV/RawModelRewritesTest.cpp
    tests/Model/ZORV/RawModelRowKindsTest.cpp
    tests/Model/ZORV/RawModelTest.cpp
    tests/Model/ZORV/SubProblemDispatchTest.cpp
    tests/Model/ZORV/SubstituteAuxVarTest.cpp
    tests/Sdk/BadlyScaledLpSolveTest.cpp
    tests/Sdk/EquilibratedSolveTest.cpp
    tests/Sdk/ModelIOFaultsTest.cpp
    tests/Sdk/ModelIOTest.cpp
    tests/tensor/AttributeStorageAgreementTest.cpp
    tests/tensor/TensorArithmeticTest.cpp
    tests/tensor/TensorAttributesTest.cpp
    tests/tensor/TensorStorageTest.cpp
    tests/tensor/functions/AllBuiltinsTest.cpp
    tests/tensor/functions/ConvRoutesTest.cpp
    tests/tensor/functions/ConvolutionKernelsTest.cpp
    tests/tensor/functions/ElementwiseKernelsTest.cpp
    tests/tensor/functions/KernelConventionsTest.cpp)

function(zorv_unity target)
  if(ZORV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORV_UNITY_BATCH})
    foreach(_file IN LISTS ZORV_UNITY_ALONE)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${_file} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()
