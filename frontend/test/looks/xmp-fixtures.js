// .xmp presets for the tests, written the way Lightroom / Camera Raw write
// them: settings as attributes of rdf:Description, some as elements, lists
// as rdf:Seq or rdf:Alt.

/**
 * A preset text: `attributes` {name: value} become crs: attributes (values
 * written as given, so entities stay encoded), `elements` is raw markup put
 * inside the description.
 */
export function xmpPreset({ attributes = {}, elements = '', quote = '"' } = {}) {
  const attrs = Object.entries(attributes).map(([k, v]) => `\n   crs:${k}=${quote}${v}${quote}`).join('');
  return `<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0-c000 1.000000">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:PresetType="Normal"
   crs:Version="15.4"
   crs:ProcessVersion="11.0"
   crs:HasSettings="True"${attrs}>
${elements}
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
`;
}

const seq = (name, items) => `   <crs:${name}>\n    <rdf:Seq>\n${items.map((i) => `     <rdf:li>${i}</rdf:li>`).join('\n')}\n    </rdf:Seq>\n   </crs:${name}>`;
const alt = (name, text) => `   <crs:${name}>\n    <rdf:Alt>\n     <rdf:li xml:lang="x-default">${text}</rdf:li>\n    </rdf:Alt>\n   </crs:${name}>`;

/** The presets the tests read: [file name, text, what the case shows]. */
export const XMP_CASES = [
  ['exposure-over.xmp', xmpPreset({ attributes: { Exposure2012: '+3.50' } }), 'Exposure2012 +3.5 is limited to 2'],
  ['vignette.xmp', xmpPreset({ attributes: { PostCropVignetteAmount: '-30', PostCropVignetteMidpoint: '50', PostCropVignetteFeather: '72' } }),
    'a post-crop vignette of −30 darkens by 30; its shape is reported'],
  ['identity-curve.xmp', xmpPreset({ attributes: { Contrast2012: '+18' }, elements: seq('ToneCurvePV2012', ['0, 0', '255, 255']) }),
    'an identity tone curve is no tone curve'],
  ['real-curve.xmp', xmpPreset({ attributes: { Shadows2012: '+22' }, elements: `${seq('ToneCurvePV2012', ['0, 0', '255, 255'])}\n${seq('ToneCurvePV2012Red', ['0, 12', '255, 255'])}` }),
    'any other curve is reported'],
  ['grayscale.xmp', xmpPreset({ attributes: { ConvertToGrayscale: 'TRUE', Saturation: '+25', Vibrance: '+10', GrayMixerRed: '-12', Contrast2012: '+30' } }),
    'black and white, with its mix reported'],
  ['legacy.xmp', xmpPreset({ attributes: { Exposure: '+0.50', Clarity: '+20', Whites2012: '-8' } }),
    'legacy settings beside a 2012 setting are not reported'],
  ['legacy-only.xmp', xmpPreset({ attributes: { Exposure: '+0.50', Brightness: '+50', Sharpness: '40' } }),
    'legacy settings alone are reported; a default sharpness is no change'],
  ['look-profile.xmp', xmpPreset({
    attributes: { Vibrance: '+12', Dehaze: '+5' },
    elements: `   <crs:Look>\n    <rdf:Description crs:Name="Adobe Vivid" crs:Amount="1" crs:UUID="EA1DE074F188405965EB9A3DB3C3EBD6"/>\n   </crs:Look>`,
  }), 'an embedded profile cannot be used'],
  ['usable-profile.xmp', xmpPreset({ attributes: { IncrementalTint: '-7', CameraProfile: 'Adobe Standard' } }), 'the standard profile is fine'],
  ['camera-profile.xmp', xmpPreset({ attributes: { GrainAmount: '140', CameraProfile: 'Camera Portrait' } }), 'a camera profile cannot be used'],
  ['groups.xmp', xmpPreset({
    attributes: {
      Temperature: '5500', Texture: '+15', HueAdjustmentRed: '+8', SplitToningShadowHue: '210', SplitToningShadowSaturation: '20',
      RedHue: '+10', Sharpness: '60', GrainSize: '25', GrainFrequency: '70', LensProfileEnable: '1', HasCrop: 'True', CropTop: '0.1',
      FooBar: '3', Dehaze: 'lots', IncrementalTemperature: '+14',
    },
    elements: '   <crs:PaintBasedCorrections>\n    <rdf:Seq>\n     <rdf:li><rdf:Description crs:What="Correction" crs:CorrectionAmount="1"/></rdf:li>\n    </rdf:Seq>\n   </crs:PaintBasedCorrections>',
  }), 'every kind of group Nubo cannot apply'],
  ['elements.xmp', xmpPreset({
    quote: "'",
    attributes: { Highlights2012: '-41', Blacks2012: '-130' },
    elements: `${alt('Name', 'Caf&#233; &amp; Co &lt;warm&gt;')}\n   <crs:Clarity2012>+9</crs:Clarity2012>\n   <crs:IncrementalTemperature>+14</crs:IncrementalTemperature>`,
  }), 'settings as elements, single quotes, entities, the name'],
];
