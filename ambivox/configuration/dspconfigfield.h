#pragma once

// The index of a DSP setting in UpdateDSPConfig's selection, fixed by the order of its statement.
enum class DSPConfigField : int {
  IsKAEnabled = 0,
  IsBoostAndTiltEnabled = 1,
  BoostValue = 2,
  TiltValue = 3,
  IsPredefinedTargetCurveNameEnabled = 4,
  PredefinedTargetCurveName = 5,
  IsHeadroomEnabled = 6,
  IsMonoEnabled = 7,
  GainValue = 8,
  FilterType = 9,
  CustomLinearity = 10,
  LimitControlsCorrection = 11,
  LimitControlsMaxLow = 12,
  LimitControlsMaxHigh = 13,
  IsListeningSpotEnabled = 14,
  DryWetValue = 15,
};

inline constexpr int kDSPConfigFieldCount = 16;
