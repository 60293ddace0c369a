// The panel as the editor draws it (editor/KorvantaUI.cpp, editor/VKTScreen.cpp), from the
// same pictures (resources/, drawn by korvanta-draw-pictures): knobs turned by dragging
// up and down, the micro switches, the solo and engaged buttons, the Drive glow and the
// screen with its pages and the readout of the last changed setting.

const kDragPixelsForFullRange = 250; // the framework's rotary drag: the whole range in 250 pixels
const kReadoutMilliseconds = 3000; // editor/KorvantaUI.h: readoutDurationMs
const kNumCurvePoints = 30;
const kBandColours = ['red', 'yellow', 'blue']; // bass, mid, treble
const kPages = ['OFF', 'COMPRESSION', 'DRIVE'];
const kClickHint = '(click to change display mode)';

// Where each knob sits and the value a double click returns to: editor/KorvantaUI.cpp's table.
const knobLayout = [
    ['TreblePre', 159, 55, 66, 0.5], ['TrebleAttack', 223, 55, 66, 0.3], ['TrebleRelease', 287, 55, 66, 0.4],
    ['TrebleThreshold', 349, 55, 66, 0.5], ['TrebleRatio', 413, 55, 66, 0.5], ['TreblePost', 476, 55, 66, 0.5],
    ['HighFrequency', 81, 93, 66, 0.25], ['LowFrequency', 81, 174, 66, 0.75],
    ['MidPre', 159, 134, 66, 0.5], ['MidAttack', 223, 134, 66, 0.3], ['MidRelease', 287, 134, 66, 0.4],
    ['MidThreshold', 350, 134, 66, 0.5], ['MidRatio', 413, 134, 66, 0.5], ['MidPost', 476, 134, 66, 0.5],
    ['BassPre', 159, 215, 66, 0.5], ['BassAttack', 223, 215, 66, 0.3], ['BassRelease', 287, 215, 66, 0.4],
    ['BassThreshold', 350, 215, 66, 0.5], ['BassRatio', 413, 215, 66, 0.5], ['BassPost', 476, 215, 66, 0.5],
    ['Drive', 1060, 125, 84, 0.25], ['Shape', 1069, 32, 66, 0.5], ['Level', 1069, 239, 66, 0.5],
];

function picture (name, x, y, w, h, className)
{
    const image = document.createElement ('img');
    image.src = `pictures/${name}.png`;
    image.srcset = `pictures/${name}.png 1x, pictures/${name}_2x.png 2x`;
    image.alt = '';
    image.draggable = false;
    image.className = className ?? '';
    Object.assign (image.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
    return image;
}

/** Builds the panel into container. model: { names, value (index), text (index), set (index,
    value), solo (band) → bool, toggleSolo (band), engaged () → bool, toggleEngaged (),
    compressionCurve (band) → values, driveCurve (band) → values, meters () → { in, out } }. */
export function buildPanel (container, model, version)
{
    const indexOf = (name) => model.names.indexOf (name);
    container.replaceChildren (picture ('panelBackground', 0, 0, 1214, 334, 'background'));
    const knobs = [];

    for (const [name, x, y, size, doubleClickValue] of knobLayout)
    {
        const index = indexOf (name);
        const knob = document.createElement ('div');
        knob.className = 'knob';
        knob.dataset.parameter = name;
        knob.tabIndex = 0;
        knob.setAttribute ('role', 'slider');
        knob.setAttribute ('aria-label', name);
        Object.assign (knob.style, { left: `${x}px`, top: `${y}px`, width: `${size}px`, height: `${size}px` });
        const pointer = picture ('knobPointer', 0, 0, size, size, 'pointer');
        // Integer halves, as the editor turns an odd-sized knob about the pixel left of and above its centre.
        pointer.style.transformOrigin = `${Math.floor (size / 2)}px ${Math.floor (size / 2)}px`;
        knob.append (picture ('knobBody', 0, 0, size, size), pointer);

        let drag = null;
        knob.addEventListener ('pointerdown', (event) => {
            drag = { y: event.clientY, value: model.value (index) };
            knob.setPointerCapture (event.pointerId);
            event.preventDefault();
        });
        knob.addEventListener ('pointermove', (event) => {
            if (drag)
                model.set (index, Math.min (1, Math.max (0, drag.value - (event.clientY - drag.y) / kDragPixelsForFullRange)));
        });
        knob.addEventListener ('pointerup', () => { drag = null; });
        knob.addEventListener ('dblclick', () => model.set (index, doubleClickValue));
        knob.addEventListener ('keydown', (event) => {
            const step = { ArrowUp: 0.01, ArrowRight: 0.01, ArrowDown: -0.01, ArrowLeft: -0.01 }[event.key];
            if (step)
            {
                model.set (index, Math.min (1, Math.max (0, model.value (index) + step)));
                event.preventDefault();
            }
        });
        container.append (knob);
        knobs.push ({ index, knob, pointer });
    }

    const glow = picture ('driveGlow', 554, 120, 50, 95, 'glow');
    const engaged = picture ('engagedSwitch', 99, 292, 69, 41, 'button');
    engaged.id = 'engaged';
    engaged.title = 'A/B: the processed sound, or the input untouched';
    engaged.addEventListener ('click', () => model.toggleEngaged());

    const switches = ['SoftKnee', 'Tape'].map ((name, i) => {
        const index = indexOf (name);
        const button = picture ('microSwitchOff', [360, 488][i], 296, 32, 32, 'switch');
        button.dataset.parameter = name;
        button.setAttribute ('role', 'switch');
        button.setAttribute ('aria-label', name);
        button.addEventListener ('click', () => model.set (index, model.value (index) !== 0 ? 0 : 1));
        return { index, button };
    });

    const solos = ['Treble', 'Middle', 'Bass'].map ((name, i) => {
        const band = 2 - i;
        const button = picture (`soloOn${name}`, 67, [76, 156, 236][i], 24, 24, 'button');
        button.setAttribute ('aria-label', `Solo ${name}`);
        button.addEventListener ('click', () => model.toggleSolo (band));
        return { band, button };
    });

    const label = document.createElement ('div');
    label.className = 'version';
    label.textContent = `Korvanta ${version}`;

    const screen = document.createElement ('canvas');
    screen.id = 'screen';
    Object.assign (screen.style, { left: '626px', top: '19px', width: '409px', height: '296px' });
    const glass = picture ('screenGlass', 626, 19, 409, 296, 'glass');
    let page = 0;
    glass.addEventListener ('click', () => { page = (page + 1) % kPages.length; });

    container.append (glow, engaged, ...switches.map ((s) => s.button), label, ...solos.map ((s) => s.button), screen, glass);

    let readout = { index: -1, until: 0 };

    /** Draws every control from the model's values; called for each animation frame. */
    function refresh()
    {
        for (const { index, knob, pointer } of knobs)
        {
            const v = model.value (index);
            pointer.style.transform = `rotate(${(v - 0.5) * 6 * 45}deg)`;
            knob.setAttribute ('aria-valuenow', v.toFixed (4));
            knob.setAttribute ('aria-valuetext', model.text (index));
        }
        glow.style.opacity = model.value (indexOf ('Drive'));
        engaged.style.opacity = model.engaged() ? 1 : 0;
        for (const { index, button } of switches)
        {
            const on = model.value (index) !== 0;
            button.src = `pictures/microSwitch${on ? 'On' : 'Off'}.png`;
            button.srcset = `pictures/microSwitch${on ? 'On' : 'Off'}.png 1x, pictures/microSwitch${on ? 'On' : 'Off'}_2x.png 2x`;
            button.setAttribute ('aria-checked', String (on));
        }
        for (const { band, button } of solos)
            button.style.opacity = model.solo (band) ? 1 : 0;
        drawScreen();
    }

    function drawScreen()
    {
        const scale = window.devicePixelRatio || 1;
        const w = 409, h = 296;
        if (screen.width !== Math.round (w * scale))
        {
            screen.width = Math.round (w * scale);
            screen.height = Math.round (h * scale);
        }
        const g = screen.getContext ('2d');
        g.setTransform (scale, 0, 0, scale, 0, 0);
        g.clearRect (0, 0, w, h);
        g.font = '20px "DejaVu Sans", sans-serif';
        const anySolo = [0, 1, 2].some ((b) => model.solo (b));
        const drawn = (band) => ! anySolo || model.solo (band);
        const plot = (values) => {
            const step = w / kNumCurvePoints;
            g.beginPath();
            values.forEach ((v, i) => (i === 0 ? g.moveTo : g.lineTo).call (g, i * step, (1 - v) * h));
            g.stroke();
        };

        if (kPages[page] === 'OFF')
        {
            g.fillStyle = 'rgba(255,255,255,0.5)';
            g.textAlign = 'center';
            g.textBaseline = 'middle';
            g.fillText ('VKT audio', w / 2, h / 4);
            g.fillText ('Korvanta', w / 2, 3 * h / 4);
        }
        else
        {
            const meters = model.meters();
            for (let band = 0; band < 3; ++band)
            {
                if (! drawn (band))
                    continue;
                g.strokeStyle = kBandColours[band];
                g.globalAlpha = 0.5;
                plot (kPages[page] === 'DRIVE' ? model.driveCurve (band) : model.compressionCurve (band));
                if (kPages[page] === 'COMPRESSION' && meters && meters.out[band] < meters.in[band])
                {
                    g.beginPath();
                    g.moveTo (Math.floor (meters.in[band] * w) + 0.5, (1 - meters.in[band]) * h);
                    g.lineTo (Math.floor (meters.in[band] * w) + 0.5, (1 - meters.out[band]) * h);
                    g.stroke();
                }
            }
            g.globalAlpha = 0.3;
            g.strokeStyle = 'white';
            g.beginPath();
            if (kPages[page] === 'COMPRESSION')
            {
                g.moveTo (0, h);
                g.lineTo (w, 0);
            }
            g.moveTo (Math.floor (w / 2) + 0.5, 0);
            g.lineTo (Math.floor (w / 2) + 0.5, h);
            g.moveTo (0, Math.floor (h / 2) + 0.5);
            g.lineTo (w, Math.floor (h / 2) + 0.5);
            g.stroke();
        }

        g.globalAlpha = 1;
        g.fillStyle = 'white';
        g.textAlign = 'left';
        g.textBaseline = 'top';
        g.font = '16px "DejaVu Sans", sans-serif';
        g.fillText (kPages[page], 0, 0);
        g.globalAlpha = 0.3;
        g.font = '12px "DejaVu Sans", sans-serif';
        g.textAlign = 'center';
        g.textBaseline = 'bottom';
        g.fillText (kClickHint, w / 2, h);

        if (readout.index >= 0 && performance.now() < readout.until)
        {
            g.textAlign = 'right';
            g.textBaseline = 'top';
            g.fillText (`${model.names[readout.index]}: ${model.text (readout.index)}`, w, 0);
        }
    }

    return {
        refresh,
        /** Shows a parameter's name and text on the screen for a while, as the editor does. */
        showReadout: (index) => { readout = { index, until: performance.now() + kReadoutMilliseconds }; },
        readoutText: () => (readout.index >= 0 && performance.now() < readout.until ? `${model.names[readout.index]}: ${model.text (readout.index)}` : ''),
    };
}
