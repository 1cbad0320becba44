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
    CAS/AST/CModelHelper.cpp
    CAS/AST/ENode.cpp
    CAS/AST/ProblemRuleTables.cpp
    CAS/AST/RewriteEngine.cpp
    CAS/AST/bounds/ENodeBoundsOps.cpp
    CAS/AST/bounds/FunctionBoundsConv.cpp
    CAS/AST/bounds/FunctionBoundsNorms.cpp
    CAS/AST/converters/ENodeConverterValid.cpp
    CAS/AST/forms/ENodeLinearity.cpp
    CAS/AST/forms/ENodeToLinear.cpp
    CAS/AST/forms/ENodeToValue.cpp
    CAS/AST/forms/ENodeVarForms.cpp
    CAS/AST/passes/ASTProblemBoundPasses.cpp
    CAS/AST/passes/ASTProblemConstraintPasses.cpp
    CAS/AST/passes/ConstantFolding.cpp
    CAS/AST/reading/CModelSnapshot.cpp
    CAS/BroadcastSlice.cpp
    CAS/linear/ConstraintFixedBounds.cpp
    CAS/linear/ConstraintNormalize.cpp
    CAS/linear/ConstraintSplit.cpp
    CAS/linear/ElementCoefTable.cpp
    CAS/linear/LinearStack.cpp
    CAS/storage/SliceIndices.cpp
    CAS/storage/VarIndexMap.cpp
    CAS/values/IntervalBounds.cpp
    Interface/Computability.cpp
    Interface/ConstantFunctionValue.cpp
    Interface/ElementSumConversion.cpp
    Interface/LinearQuadPieces.cpp
    Interface/ObjectiveConversion.cpp
    Interface/ProblemBuilder.cpp
    Interface/ProximalTrans.cpp
    Interface/StackedQuadratic.cpp
    Model/ZORV/POGS/cpu/pogs_results.cpp
    Model/ZORV/ProximalLib/BasicPFunModelOps.cpp
    Model/ZORV/ProximalLib/BasicPFunNegative.cpp
    Model/ZORV/ProximalLib/BasicPFunProx.cpp
    Model/ZORV/ProximalLib/BasicPFunValueOps.cpp
    Model/ZORV/ProximalLib/indicators/VarBoundIndicator.cpp
    Model/ZORV/ProximalLib/matrix/LogDet.cpp
    Model/ZORV/bipartite/BlockProxDouble.cpp
    Model/ZORV/bipartite/BlockProxHyperPlane.cpp
    Model/ZORV/presolve/ComputableScalarObjTrans.cpp
    Model/ZORV/presolve/VarPartSteps.cpp
    Model/ZORV/rawmodel/RawModelQueries.cpp
    Model/ZORV/rawmodel/RawModelRewrites.cpp
    Model/ZORV/verdicts/DescentRay.cpp
    matrices/CSC.cpp
    matrices/DenseAxpby.cpp
    tensor/kernels/MatrixRoutines.cpp
    tensor/kernels/ReductionKernels.cpp
    tests/CAS/AST/ASTProblemTest.cpp
    tests/CAS/AST/bounds/ENodeBoundsTest.cpp
    tests/CAS/AST/bounds/FunctionBoundsPropertyTest.cpp
    tests/CAS/AST/bounds/FunctionBoundsTest.cpp
    tests/CAS/AST/nodes/ENodeValidityTest.cpp
    tests/CAS/AST/passes/ASTProblemBoundPassesTest.cpp
    tests/CAS/AST/passes/ConstantFoldingTest.cpp
    tests/CAS/AST/reading/ConstantEntriesTest.cpp
    tests/CAS/linear/ConstraintNormalizeTest.cpp
    tests/CAS/linear/ConstraintNormalizeViolationTest.cpp
    tests/CAS/linear/ConstraintStackTest.cpp
    tests/CAS/linear/ConstraintTest.cpp
    tests/CAS/linear/TermAlgebraTest.cpp
    tests/CAS/storage/SliceIndicesTest.cpp
    tests/CAS/storage/SliceRangeTest.cpp
    tests/CAS/values/ValueArithTest.cpp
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
    tests/Interface/FarMinimiserSolveTest.cpp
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
    tests/Model/ProximalLib/BasicPFunModelOpsTest.cpp
    tests/Model/ProximalLib/BasicPFunPrintTest.cpp
    tests/Model/ProximalLib/BasicPFunProxTest.cpp
    tests/Model/ProximalLib/BasicPFunTest.cpp
    tests/Model/ProximalLib/BasicPFunValueOpsTest.cpp
    tests/Model/ProximalLib/FixedPartVarProxTest.cpp
    tests/Model/ProximalLib/FormToIdentityPiecesTest.cpp
    tests/Model/ProximalLib/OperatorThreadSafetyTest.cpp
    tests/Model/ProximalLib/ProximalFunctionTest.cpp
    tests/Model/ProximalLib/indicators/HyperPlaneIndicatorTest.cpp
    tests/Model/ProximalLib/indicators/NormBallTest.cpp
    tests/Model/ProximalLib/indicators/SOCTest.cpp
    tests/Model/ProximalLib/indicators/VarBoundIndicatorTest.cpp
    tests/Model/ProximalLib/matrix/MatrixProxConstructionTest.cpp
    tests/Model/ProximalLib/matrix/SpectralFailureTest.cpp
    tests/Model/ProximalLib/matrix/SpectralProxTest.cpp
    tests/Model/ProximalLib/norms/MaxLinfTest.cpp
    tests/Model/ProximalLib/precomp/PreCompOperatorsTest.cpp
    tests/Model/ProximalLib/precomp/PreCompTest.cpp
    tests/Model/ProximalLib/precomp/PreCompThreadTest.cpp
    tests/Model/ProximalLib/scalar/ElementwiseClassesTest.cpp
    tests/Model/ProximalLib/scalar/ElementwiseProxTest.cpp
    tests/Model/ProximalLib/scalar/PiecewiseNegativeProxTest.cpp
    tests/Model/QP/LinSolverSystemsTest.cpp
    tests/Model/QP/MakeLinSolverTest.cpp
    tests/Model/ZORV/KPSolutionTest.cpp
    tests/Model/ZORV/POGS/PogsIterationTest.cpp
    tests/Model/ZORV/admm/AndersonWorkspaceTest.cpp
    tests/Model/ZORV/admm/ParameterStrategiesTest.cpp
    tests/Model/ZORV/admm/PrimalContinueOKTest.cpp
    tests/Model/ZORV/bipartite/BlockProxHyperPlaneTest.cpp
    tests/Model/ZORV/bipartite/BlockProxTest.cpp
    tests/Model/ZORV/bipartite/SubProblemDispatchTest.cpp
    tests/Model/ZORV/graphform/LAModelBuildTest.cpp
    tests/Model/ZORV/graphform/LAPresolversTest.cpp
    tests/Model/ZORV/presolve/BipartiteTransSolveTest.cpp
    tests/Model/ZORV/presolve/BipartiteTransTest.cpp
    tests/Model/ZORV/presolve/ComputableObjStepsTest.cpp
    tests/Model/ZORV/presolve/EliminateIeqTransTest.cpp
    tests/Model/ZORV/presolve/MergeConstrTransTest.cpp
    tests/Model/ZORV/presolve/PropagateTransTest.cpp
    tests/Model/ZORV/rawmodel/RawModelFixingTest.cpp
    tests/Model/ZORV/rawmodel/RawModelNormalizeTest.cpp
    tests/Model/ZORV/rawmodel/RawModelQueriesTest.cpp
    tests/Model/ZORV/rawmodel/RawModelRewritesTest.cpp
    tests/Model/ZORV/rawmodel/RawModelRowKindsTest.cpp
    tests/Model/ZORV/rawmodel/RawModelTest.cpp
    tests/Model/ZORV/rawmodel/SubstituteAuxVarTest.cpp
    tests/Model/ZORV/verdicts/ConstrUnSatCheckTest.cpp
    tests/Model/ZORV/verdicts/DualityGapTest.cpp
    tests/Model/ZORV/verdicts/PresolveVerdictsTest.cpp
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
