#!/usr/bin/python3
"""The gnuradio family's receiver: rg_synth's transmitters heard through GNU
Radio's blocks, so that a receiver written elsewhere checks our own chain.

rg_synth starts this with an argument vector and streams the transmitter to
it on standard input: at the IF rate, pairs of native 32-bit floats
(frequency in Hz, carrier amplitude 0..1). The receiver writes the card's
input on standard output at the card's rate, one native 32-bit float per
sample, full scale -1..1 before the card clips and quantises it. Output
sample k is the IF at sample k * decimation: the linear-phase filters' delay
is taken out, so rg_synth's truth holds.

The chain: frequency modulator, complex Gaussian noise at the C/N in the IF
bandwidth, the IF filter (firdes low-pass, +-IF/2), the quadrature
demodulator (limiter-discriminator: the phase step between samples, so its
clicks near threshold come by themselves), the audio low-pass, a rational
resampler to the card's rate (its filter is the card's anti-alias filter),
the card's gain and DC bias. With --fading-hz, GNU Radio's own fading model
fades the carrier before the noise.

Exit status: 0 done, 2 bad arguments, 3 GNU Radio's Python modules missing.
"""

import argparse
import math
import os
import shutil
import sys
import tempfile

MISSING = 3


def parse():
    p = argparse.ArgumentParser(
        description="GNU Radio receiver for rg_synth --family gnuradio: IF samples "
        "(float32 pairs Hz, amplitude) on stdin, the card's input (float32) on stdout.")
    p.add_argument("--check", action="store_true",
                   help="only see whether GNU Radio can be imported (status 0 or 3)")
    p.add_argument("--if-rate", type=float, help="IF sample rate, Hz")
    p.add_argument("--decimation", type=int, help="IF samples per card sample")
    p.add_argument("--samples", type=int, help="card samples to write")
    p.add_argument("--cn-db", type=float, help="carrier to noise in the IF bandwidth, dB")
    p.add_argument("--if-hz", type=float, help="IF bandwidth, Hz")
    p.add_argument("--audio-hz", type=float, help="audio low-pass corner, Hz")
    p.add_argument("--full-scale-hz", type=float, help="deviation that reaches full scale")
    p.add_argument("--dc", type=float, default=0.0, help="the card's DC bias, of full scale")
    p.add_argument("--seed", type=int, default=1, help="noise seed, 1..2^31-1")
    p.add_argument("--fading-hz", type=float, default=0.0,
                   help="flat fading's largest Doppler shift, Hz (0: none)")
    p.add_argument("--fading-k", type=float, default=0.0,
                   help="its direct path over the scattered power (0: Rayleigh)")
    a = p.parse_args()
    if a.check:
        return a
    need = ["if_rate", "decimation", "samples", "cn_db", "if_hz", "audio_hz", "full_scale_hz"]
    missing = [n for n in need if getattr(a, n) is None]
    if missing:
        p.error("missing --" + ", --".join(n.replace("_", "-") for n in missing))
    if not (a.if_rate > 0 and a.decimation >= 1 and a.samples >= 0 and a.if_hz > 0 and
            a.audio_hz > 0 and a.full_scale_hz > 0 and 1 <= a.seed < 2**31 and
            a.if_hz < a.if_rate and 2 * a.audio_hz < a.if_rate and
            0 <= a.fading_hz <= 200 and 0 <= a.fading_k <= 100):
        p.error("values out of range")
    return a


def odd_taps(taps):
    # A linear-phase filter of odd length delays by a whole number of samples.
    if len(taps) % 2 == 0:
        raise RuntimeError("firdes gave an even number of taps")
    return taps


def main():
    a = parse()
    # Our own standard output carries the samples: anything a library prints
    # goes to standard error instead.
    data_out = os.dup(1)
    os.dup2(2, 1)
    # GNU Radio keeps its buffer preferences under $HOME/.gnuradio and fails
    # to start where it cannot make that folder (a service, user nobody).
    home = os.environ.get("HOME", "")
    scratch_home = None
    if not (home and os.path.isdir(home) and os.access(home, os.W_OK | os.X_OK)):
        scratch_home = tempfile.mkdtemp(prefix="rg_gr_receiver.")
        os.environ["HOME"] = scratch_home
    try:
        return run(a, data_out)
    finally:
        if scratch_home:
            shutil.rmtree(scratch_home, ignore_errors=True)


def run(a, data_out):
    try:
        from gnuradio import analog, blocks, channels, filter, gr
        from gnuradio.filter import firdes
    except ImportError as e:
        sys.stderr.write("rg_synth: the gnuradio family needs GNU Radio's Python modules (%s); "
                         "install Debian's gnuradio (scripts/bootstrap --gnuradio)\n" % e)
        return MISSING
    if a.check:
        return 0

    rate = a.if_rate
    tb = gr.top_block("rg_gr_receiver")
    src = blocks.file_descriptor_source(2 * gr.sizeof_float, 0, False)
    split = blocks.vector_to_streams(gr.sizeof_float, 2)
    fm = analog.frequency_modulator_fc(2 * math.pi / rate)
    amplitude = blocks.float_to_complex()
    carrier = blocks.multiply_cc()
    # Unit carrier; the noise's power over the whole simulated band is such
    # that the IF bandwidth holds the given C/N.
    noise_v = math.sqrt(rate / (a.if_hz * 10 ** (a.cn_db / 10)))
    noise = analog.noise_source_c(analog.GR_GAUSSIAN, noise_v, a.seed)
    antenna = blocks.add_cc()
    if_taps = odd_taps(firdes.low_pass(1, rate, a.if_hz / 2, 0.16 * a.if_hz))
    if_filter = filter.fir_filter_ccf(1, if_taps)
    disc = analog.quadrature_demod_cf(rate / (2 * math.pi))  # Hz
    audio_taps = odd_taps(firdes.low_pass(1, rate, a.audio_hz, 0.3 * a.audio_hz))
    audio = filter.fir_filter_fff(1, audio_taps)
    card = filter.rational_resampler_fff(1, a.decimation)
    # The FIR filters delay by half their length; the resampler's output k is
    # centred on its input k * decimation + half its length. Line the output
    # up with the IF's own time.
    rs_half = (len(card.taps()) - 1) // 2
    delay = (len(if_taps) - 1) // 2 + (len(audio_taps) - 1) // 2 - rs_half
    align = (blocks.skiphead(gr.sizeof_float, delay) if delay >= 0 else
             blocks.delay(gr.sizeof_float, -delay))
    gain = blocks.multiply_const_ff(1.0 / a.full_scale_hz)
    dc = blocks.add_const_ff(a.dc)
    head = blocks.head(gr.sizeof_float, a.samples)
    sink = blocks.file_descriptor_sink(gr.sizeof_float, data_out)

    tb.connect(src, split)
    tb.connect((split, 0), fm)
    tb.connect((split, 1), (amplitude, 0))
    tb.connect(blocks.null_source(gr.sizeof_float), (amplitude, 1))
    tb.connect(fm, (carrier, 0))
    tb.connect(amplitude, (carrier, 1))
    if a.fading_hz > 0:
        # GNU Radio's own fading model (sum of sinusoids, Rician when K > 0).
        fade = channels.fading_model(8, a.fading_hz / rate, a.fading_k > 0, a.fading_k,
                                     a.seed % 100000 + 1)
        tb.connect(carrier, fade, (antenna, 0))
    else:
        tb.connect(carrier, (antenna, 0))
    tb.connect(noise, (antenna, 1))
    tb.connect(antenna, if_filter, disc, audio, align, card, gain, dc, head, sink)
    try:
        tb.run()
    except RuntimeError as e:
        sys.stderr.write("rg_synth: GNU Radio: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
