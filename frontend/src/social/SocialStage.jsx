// The social stage: the post's header and controls above the canvas, and an
// overlay over the page with the active part, the seams between parts, the
// platform interface zones of tall posts and the first piece's dot.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button, ConfirmDialog, MenuButton } from '../ui/index.js';
import { MAX_SLIDES, derivePosts, ratioLabel } from '../document/commands/social.js';
import { collageLayoutsOf, safeZones } from './layouts.js';
import { postParts } from './actions.js';
import { fillSocial, socialTextsFor } from './texts.js';

const STAGE = {
  en: {
    cell: 'Cell {n}', image: 'Image {n}', connected: 'connected', single: 'Single', carousel: 'Carousel', changeLayout: 'Change the post layout',
    connect: 'Connect the images', connectTip: 'One continuous canvas split evenly into images; photos and text can cross the seams.',
    split: 'Split into separate images', addImage: 'Add an image to the carousel', removeImage: 'Remove this image from the carousel',
    zones: 'Platform interface zones', zonesTip: 'An on-screen guide only; never exported.', seam: 'Seam {n}',
    makeSingle: 'Make it a single image?', makeSingleText: 'Only the first image is kept; {n} other image{s} will be deleted. Ctrl+Z undoes it.', convert: 'Convert',
    photos: '{n} photo{s}', rows: '{r} row{s}', orientation: { landscape: 'Landscape main photo', portrait: 'Portrait main photo', square: 'Square photos' },
  },
  vi: {
    cell: 'Ô {n}', image: 'Ảnh {n}', connected: 'nối liền', single: 'Đơn', carousel: 'Carousel', changeLayout: 'Đổi bố cục bài',
    connect: 'Nối các ảnh', connectTip: 'Một khung liền chia đều thành các ảnh; ảnh và chữ có thể vượt qua đường nối.',
    split: 'Tách thành các ảnh riêng', addImage: 'Thêm ảnh vào carousel', removeImage: 'Bỏ ảnh này khỏi carousel',
    zones: 'Vùng giao diện nền tảng', zonesTip: 'Chỉ là đường dẫn trên màn hình; không bao giờ được xuất.', seam: 'Đường nối {n}',
    makeSingle: 'Chuyển thành ảnh đơn?', makeSingleText: 'Chỉ giữ ảnh đầu; {n} ảnh khác sẽ bị xoá. Ctrl+Z để hoàn tác.', convert: 'Chuyển',
    photos: '{n} ảnh', rows: '{r} hàng', orientation: { landscape: 'Ảnh chính ngang', portrait: 'Ảnh chính dọc', square: 'Ảnh vuông' },
  },
};

/** The page's box on screen relative to `host`, followed frame by frame. */
function usePageBox(host) {
  const [box, setBox] = useState(null);
  useEffect(() => {
    let frame = 0;
    let last = '';
    const tick = () => {
      const page = host.current?.querySelector('[data-canvas-page]');
      const outer = host.current?.getBoundingClientRect();
      if (page && outer) {
        const r = page.getBoundingClientRect();
        const next = { x: r.left - outer.left, y: r.top - outer.top, width: r.width, height: r.height };
        const key = `${next.x},${next.y},${next.width},${next.height}`;
        if (key !== last) { last = key; setBox(next); }
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [host]);
  return box;
}

export function SocialStage({ documentStore, workspace, social, actions, locale, children }) {
  const s = STAGE[locale === 'en' ? 'en' : 'vi'];
  const t = socialTextsFor(locale);
  const doc = useStore(documentStore, (x) => x.document);
  const spreadId = useStore(workspace, (x) => x.currentSpreadId);
  const slideOf = useStore(social, (x) => x.connectedSlide);
  const showSafe = useStore(social, (x) => x.showSafeArea);
  const [asking, setAsking] = useState(false);
  const host = useRef(null);
  const box = usePageBox(host);
  const post = doc ? derivePosts(doc).find((p) => p.spreads.some((x) => x.id === spreadId)) : null;
  const spread = post?.spreads.find((x) => x.id === spreadId) ?? null;
  if (!post || !spread) return children;
  const parts = postParts(spread);
  const slideIndex = post.connected || post.pieces ? Math.min(slideOf[post.postId] ?? 0, parts.length - 1) : post.spreads.indexOf(spread);
  const partIndex = parts.length > 1 ? slideIndex : 0;
  const collage = post.pieces ? collageLayoutsOf('facebook').concat(collageLayoutsOf('instagram')).find((l) => l.id === post.layoutId) : null;
  const label = [fillSocial(t.postLabel, { n: post.index + 1 })];
  if (collage) label.push(collage.platform === 'facebook' ? fillSocial(s.photos, { n: collage.photoCount }) : fillSocial(s.rows, { r: collage.rows }));
  else if (post.carousel) label.push(fillSocial(t.images, { n: post.slideCount }));
  if (post.connected) label.push(s.connected);
  const headerText = `${label.join(' · ')} · ${post.pieces ? fillSocial(s.cell, { n: partIndex + 1 }) : fillSocial(s.image, { n: slideIndex + 1 })}`;
  const size = post.slideSize;
  const tall = safeZones(size.width, size.height) !== null;
  const k = box ? box.width / spread.widthPx : 0;
  const layoutItems = () => collageLayoutsOf(collage?.platform ?? 'facebook').map((l) => ({
    id: l.id, label: l.platform === 'facebook' ? `${fillSocial(s.photos, { n: l.photoCount })} · ${s.orientation[l.orientation]}` : fillSocial(s.rows, { r: l.rows }),
    checked: l.id === post.layoutId, onSelect: () => actions.setCollageLayout(post.postId, l.id),
  }));
  const onPointerDown = (e) => {
    if (!box || parts.length < 2 || !e.target.closest?.('[data-canvas]')) return;
    const outer = host.current.getBoundingClientRect();
    const x = (e.clientX - outer.left - box.x) / k;
    const y = (e.clientY - outer.top - box.y) / k;
    const i = parts.findIndex((p) => x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height);
    if (i >= 0) social.getState().setConnectedSlide(post.postId, i);
  };
  const seams = [];
  if (parts.length > 1) {
    for (const p of parts) {
      if (p.x + p.width < spread.widthPx) seams.push({ x1: p.x + p.width, y1: p.y, x2: p.x + p.width, y2: p.y + p.height });
      if (p.y + p.height < spread.heightPx) seams.push({ x1: p.x, y1: p.y + p.height, x2: p.x + p.width, y2: p.y + p.height });
    }
  }
  return (
    <div className="so-stage" data-social-stage="" data-post={post.index + 1}>
      <div className="so-stage-head">
        <span className="so-stage-label" data-stage-label="">{headerText}</span>
        <span className="so-stage-details">{`${Math.round(size.width)} × ${Math.round(size.height)} px · ${ratioLabel(size.width, size.height)}`}</span>
        <span className="so-stage-controls">
          {post.pieces ? (
            <MenuButton label={s.changeLayout} items={layoutItems} minWidth={240}
              renderButton={(p) => <Button {...p} variant="ghost">{s.changeLayout}</Button>} />
          ) : (
            <>
              <Button variant={post.carousel ? 'ghost' : 'secondary'} aria-pressed={!post.carousel} data-kind="single"
                onClick={() => post.carousel && setAsking(true)}>{s.single}</Button>
              <Button variant={post.carousel ? 'secondary' : 'ghost'} aria-pressed={post.carousel} data-kind="carousel"
                onClick={() => !post.carousel && actions.setKind(post.postId, true)}>{s.carousel}</Button>
              {post.slideCount >= 2 && (
                <Button variant="ghost" title={post.connected ? undefined : s.connectTip} data-action="connect"
                  onClick={() => actions.setConnected(post.postId, !post.connected)}>{post.connected ? s.split : s.connect}</Button>
              )}
              <Button variant="ghost" disabled={post.slideCount >= MAX_SLIDES} data-action="add-image" onClick={() => actions.addSlide(post.postId)}>{s.addImage}</Button>
              {post.slideCount >= 2 && <Button variant="ghost" data-action="remove-image" onClick={() => actions.removeSlide(post.postId, slideIndex)}>{s.removeImage}</Button>}
            </>
          )}
          {tall && (
            <label className="so-zones" title={`${s.zones} · ${s.zonesTip}`}>
              <input type="checkbox" checked={showSafe} onChange={(e) => social.getState().setShowSafeArea(e.target.checked)} />{s.zones}
            </label>
          )}
        </span>
      </div>
      <div className="so-stage-body" ref={host} onPointerDownCapture={onPointerDown}>
        {children}
        {box && (
          <svg className="so-stage-overlay" aria-hidden="true" data-social-overlay="">
            <g transform={`translate(${box.x} ${box.y}) scale(${k})`}>
              {parts.length > 1 && <rect className="so-active-part" x={parts[partIndex].x} y={parts[partIndex].y} width={parts[partIndex].width} height={parts[partIndex].height} vectorEffect="non-scaling-stroke" />}
              {tall && showSafe && parts.map((p, i) => {
                const z = safeZones(p.width, p.height);
                return (
                  <g key={i} className="so-safe-zone" data-safe-zone={i + 1}>
                    <rect x={p.x} y={p.y} width={p.width} height={z.top} />
                    <rect x={p.x} y={p.y + p.height - z.bottom} width={p.width} height={z.bottom} />
                    <rect x={p.x} y={p.y + z.top} width={z.side} height={p.height - z.top - z.bottom} />
                    <rect x={p.x + p.width - z.side} y={p.y + z.top} width={z.side} height={p.height - z.top - z.bottom} />
                  </g>
                );
              })}
              {seams.map((l, i) => <line key={i} className="so-seam" data-seam={i + 1} {...l} vectorEffect="non-scaling-stroke"><title>{fillSocial(s.seam, { n: i + 1 })}</title></line>)}
              {collage?.platform === 'facebook' && <circle className="so-first-piece" cx={parts[0].x + 60} cy={parts[0].y + 60} r={28} />}
            </g>
          </svg>
        )}
      </div>
      <ConfirmDialog open={asking} locale={locale} title={s.makeSingle} message={fillSocial(s.makeSingleText, { n: post.slideCount - 1 })} confirmLabel={s.convert}
        onCancel={() => setAsking(false)} onConfirm={() => { setAsking(false); actions.setKind(post.postId, false); }} />
    </div>
  );
}
