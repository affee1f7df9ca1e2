// A receipt prints the same bytes however fast the machine is: the animations and transitions of a
// receipt document are settled before its copy is taken. Left running, the copy would catch whatever
// frame they had reached at that moment (html2canvas copies the receipt into a frame of its own, where
// they start again), so a line faded in or out by the receipt's CSS would print on one till and not on
// a faster one.
//
// Settled means: an animation that ends is put at its end (what stays then follows its fill mode, as
// after it ran to the end on screen), and one that never ends is taken off, so its element shows its
// own style without it.
export function settleAnimations(doc: Document): void {
  if (typeof doc.getAnimations !== 'function') return;
  for (const animation of doc.getAnimations()) {
    try {
      animation.finish();
    } catch {
      // An endless animation has no end to be put at.
      animation.cancel();
    }
  }
}
