/*
 * Wraps one libsoxr stream, created in the constructor and fed by process(); a converter that
 * could not be created stays null and answers each call with −1.
 */
#include "speech/resampler.h"

#include <soxr.h>

namespace lisorel {

Resampler::Resampler(double inputRate, double outputRate) : m_inputRate(inputRate), m_outputRate(outputRate)
{
    // NaN rates fail this test too.
    if (!(inputRate > 0) || !(outputRate > 0))
        return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // Medium quality: speech needs no more, and it keeps the delay short.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    m_soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error) {
        soxr_delete(m_soxr);
        m_soxr = nullptr;
    }
}

// soxr_delete() accepts null, so an invalid converter needs no check.
Resampler::~Resampler() { soxr_delete(m_soxr); }

long Resampler::process(const float* input, std::size_t count, float* output, std::size_t capacity)
{
    if (!m_soxr)
        return -1;
    std::size_t used = 0;
    std::size_t written = 0;
    // soxr_process() returns an error text, or null on success.
    if (soxr_process(m_soxr, input, count, &used, output, capacity, &written))
        return -1;
    return long(written);
}

} // namespace lisorel
