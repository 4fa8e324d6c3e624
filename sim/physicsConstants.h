// The numbers that tune how the world's bodies meet: contact joints, joint
// stops, ODE's global softness and the depth from which a contact counts as
// deep. Each is defined here only.
#pragma once

// Penetration depths are negative. A contact deeper than this is reported
// as unusual, and its joint corrects it only as if it were
// kClampedContactDepth deep, so that the push back stays gentle.
constexpr double kDeepContactDepth = -0.1;
constexpr double kClampedContactDepth = -0.05;

// Contact joints: the friction is this plus the mean of the two sides'
// coefficients; bounce needs at least this approach speed; the contact's
// soft error reduction (its soft CFM is set but not enabled by the mode).
constexpr double kContactFrictionBase = 1.0;
constexpr double kContactBounceVelocity = 0.05;
constexpr double kContactSoftERP = 0.05;
constexpr double kContactSoftCFM = 0.001;

// The error reduction of every joint limit, and the travel of a slider
// before limits are set.
constexpr double kJointStopERP = 0.1;
constexpr double kSliderDefaultStop = 2.0;

// ODE's world-wide constraint force mixing and error reduction, and the
// iterations of the iterative stepper.
constexpr double kWorldCFM = 0.00001;
constexpr double kWorldERP = 0.1;
constexpr int kQuickStepIterations = 3;
