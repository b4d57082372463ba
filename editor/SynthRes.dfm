object SynthResModule: TSynthResModule
  OldCreateOrder = True
  OnCreate = SynthResModuleCreate
  Height = 150
  Width = 215
  object WheelMenu: TQuickPopupMenu
    AutoHotkeys = maManual
    AutoLineReduction = maManual
    OnPopup = WheelMenuPopup
    Left = 24
    Top = 16
    object ResetMenu: TQuickMenuItem
      Caption = '&Reset'
      Flags = []
      OnClick = ResetMenuClick
    end
    object N19: TQuickMenuItem
      Caption = '-'
      Flags = []
    end
  end
end
