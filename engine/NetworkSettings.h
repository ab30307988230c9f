#pragma once

#include <cstdint>

// The record the engine builds from its parameter values and hands to
// ReverbNetwork::configure. Fractions are 0..1; the defaults are those of a fresh record.
struct NetworkSettings
{
    std::int32_t roomType = 0;
    double decay = 1.8; // s
    double decayScaled = 2.0; // s, after the engine's decay correction
    double decayLow = 2.0; // s
    double decayMid = 2.0; // s
    double decayHigh = 2.0; // s
    double size = 40.0; // m
    double diffusion = 0.7;
    double density = 0.8;
    double attack = 0.0;
    double spread = 0.1;
    double width = 160.0; // degrees
    double modulation = 0.1;
    double echoIntensity = 0.0;
    double echoSize = 400.0; // ms
    double predelay = 0.0; // ms
    double crossoverLow = 800.0; // Hz
    double crossoverHigh = 4000.0; // Hz
    double loCut = 20.0; // Hz
    double hiCut = 12000.0; // Hz
};
